/*
 * Holds the built-in line icons as constant data and turns a vector icon into canvas commands.
 * Behind each name stand an element array, a list of index ranges that cuts it into separately
 * painted paths, and a VectorIcon that views both. vectorIconForName falls back to a placeholder
 * for unknown names, so its result can go straight to emitVectorIcon. That function fits the view
 * box into a rectangle and writes a transform, the paths, and then the transform's undoing. The
 * builder is the only thing changed.
 */
#include "teskar/widgets/vector_icons.hpp"

#include <cmath>

#include "teskar/base/checked.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"

namespace teskar {
namespace {

// Every built-in icon is a line drawing on a 24 × 24 view box: each
// sub-path strokes in the caller's colour, 2 units wide, with round caps
// and joins. Full circles are four cubic quarters from the rightmost point,
// clockwise, controls at 0.5522847 × radius.

constexpr PathElement M(float x, float y) { return {PathVerb::move_to, {{x, y}, {}, {}}}; }
constexpr PathElement L(float x, float y) { return {PathVerb::line_to, {{x, y}, {}, {}}}; }
// The two control points come first and the end point last; the curve starts wherever the previous
// element ended.
constexpr PathElement C(float x1, float y1, float x2, float y2, float x, float y) {
  return {PathVerb::cubic_to, {{x1, y1}, {x2, y2}, {x, y}}};
}
// Carries no points, yet it takes a slot in the array and has to be counted in the ranges below.
constexpr PathElement Z() { return {PathVerb::close, {}}; }

// Describes one stroke over count elements starting at index first. Both refer to the icon's own
// array, so inserting or removing an element means adjusting this range and the ones after it;
// emitVectorIcon panics on a range that runs past the end. With the fill mode at none, a path made
// here yields a stroke command and no fill.
constexpr IconPath line(std::uint64_t first, std::uint64_t count) {
  return {.first = first,
          .count = count,
          .fill_mode = IconPaintMode::none,
          .stroke_mode = IconPaintMode::caller,
          .stroke_width = 2,
          .round = 1};
}

// Keeps views of the two arrays and copies nothing, so both have to live as long as the icon. The
// constants below do, being at namespace scope.
constexpr VectorIcon icon(std::span<const PathElement> elements, std::span<const IconPath> paths) {
  return {elements, paths, {0, 0}, {24, 24}};
}

// alert
constexpr PathElement kAlertElements[] = {
    M(21, 12), C(21, 16.970562, 16.970562, 21, 12, 21), C(7.029438, 21, 3, 16.970562, 3, 12),
    C(3, 7.029438, 7.029438, 3, 12, 3), C(16.970562, 3, 21, 7.029438, 21, 12), Z(), M(12, 7.5), L(12, 13),
    M(12, 16.4), L(12, 16.41),
};
// Circle, stem and dot. The dot is a line only 0.01 long, which shows as a round spot because the
// round caps give it the full stroke width.
constexpr IconPath kAlertPaths[] = {line(0, 6), line(6, 2), line(8, 2)};
constexpr VectorIcon kAlert = icon(kAlertElements, kAlertPaths);

// archive
constexpr PathElement kArchiveElements[] = {
    M(3, 4), L(21, 4), L(21, 8), L(3, 8), Z(), M(5, 8), L(5, 20), L(19, 20), L(19, 8), M(10, 12), L(14, 12),
};
// A range may hold several sub-paths: the first 9 elements are the closed lid (5) and the open
// body below it (4), stroked by one command.
constexpr IconPath kArchivePaths[] = {line(0, 9), line(9, 2)};
constexpr VectorIcon kArchive = icon(kArchiveElements, kArchivePaths);

// arrow-down
constexpr PathElement kArrowDownElements[] = {
    M(12, 5), L(12, 19), M(6, 13), L(12, 19), L(18, 13),
};
// The shaft ends at (12, 19), the same point as the middle of the head, so the two strokes meet at
// the tip.
constexpr IconPath kArrowDownPaths[] = {line(0, 2), line(2, 3)};
constexpr VectorIcon kArrowDown = icon(kArrowDownElements, kArrowDownPaths);

// arrow-right
constexpr PathElement kArrowRightElements[] = {
    M(5, 12), L(19, 12), M(13, 6), L(19, 12), L(13, 18),
};
// The same layout as arrow-down with the axes exchanged; the shared tip is (19, 12).
constexpr IconPath kArrowRightPaths[] = {line(0, 2), line(2, 3)};
constexpr VectorIcon kArrowRight = icon(kArrowRightElements, kArrowRightPaths);

// arrow-up
constexpr PathElement kArrowUpElements[] = {
    M(12, 19), L(12, 5), M(6, 11), L(12, 5), L(18, 11),
};
constexpr IconPath kArrowUpPaths[] = {line(0, 2), line(2, 3)};
constexpr VectorIcon kArrowUp = icon(kArrowUpElements, kArrowUpPaths);

// check
constexpr PathElement kCheckElements[] = {
    M(5, 13), L(10, 18), L(19, 7),
};
// One open line of three points, so the bend at (10, 18) is a join and not two caps.
constexpr IconPath kCheckPaths[] = {line(0, 3)};
constexpr VectorIcon kCheck = icon(kCheckElements, kCheckPaths);

// check-circle
constexpr PathElement kCheckCircleElements[] = {
    M(21, 12), C(21, 16.970562, 16.970562, 21, 12, 21), C(7.029438, 21, 3, 16.970562, 3, 12),
    C(3, 7.029438, 7.029438, 3, 12, 3), C(16.970562, 3, 21, 7.029438, 21, 12), Z(), M(8, 12.5), L(11, 15.5),
    L(16.5, 9.5),
};
// The circle takes 6 elements: the move, four quarter curves and the close. The other icons with
// this radius 9 circle in front use the same range, line(0, 6).
constexpr IconPath kCheckCirclePaths[] = {line(0, 6), line(6, 3)};
constexpr VectorIcon kCheckCircle = icon(kCheckCircleElements, kCheckCirclePaths);

// chevron-down
constexpr PathElement kChevronDownElements[] = {
    M(6, 9.5), L(12, 15.5), L(18, 9.5),
};
// The four chevrons are each a single open line whose middle point is the tip, here (12, 15.5).
constexpr IconPath kChevronDownPaths[] = {line(0, 3)};
constexpr VectorIcon kChevronDown = icon(kChevronDownElements, kChevronDownPaths);

// chevron-left
constexpr PathElement kChevronLeftElements[] = {
    M(14.5, 6), L(8.5, 12), L(14.5, 18),
};
constexpr IconPath kChevronLeftPaths[] = {line(0, 3)};
constexpr VectorIcon kChevronLeft = icon(kChevronLeftElements, kChevronLeftPaths);

// chevron-right
constexpr PathElement kChevronRightElements[] = {
    M(9.5, 6), L(15.5, 12), L(9.5, 18),
};
constexpr IconPath kChevronRightPaths[] = {line(0, 3)};
constexpr VectorIcon kChevronRight = icon(kChevronRightElements, kChevronRightPaths);

// chevron-up
constexpr PathElement kChevronUpElements[] = {
    M(6, 14.5), L(12, 8.5), L(18, 14.5),
};
constexpr IconPath kChevronUpPaths[] = {line(0, 3)};
constexpr VectorIcon kChevronUp = icon(kChevronUpElements, kChevronUpPaths);

// circle-dot
constexpr PathElement kCircleDotElements[] = {
    M(21, 12), C(21, 16.970562, 16.970562, 21, 12, 21), C(7.029438, 21, 3, 16.970562, 3, 12),
    C(3, 7.029438, 7.029438, 3, 12, 3), C(16.970562, 3, 21, 7.029438, 21, 12), Z(), M(13, 12),
    C(13, 12.552285, 12.552285, 13, 12, 13), C(11.447715, 13, 11, 12.552285, 11, 12),
    C(11, 11.447715, 11.447715, 11, 12, 11), C(12.552285, 11, 13, 11.447715, 13, 12), Z(),
};
// The inner circle has radius 1 and a stroke 2 wide, which covers everything from its centre out
// to radius 2. It therefore looks like a solid dot without any fill.
constexpr IconPath kCircleDotPaths[] = {line(0, 6), line(6, 6)};
constexpr VectorIcon kCircleDot = icon(kCircleDotElements, kCircleDotPaths);

// clock
constexpr PathElement kClockElements[] = {
    M(21, 12), C(21, 16.970562, 16.970562, 21, 12, 21), C(7.029438, 21, 3, 16.970562, 3, 12),
    C(3, 7.029438, 7.029438, 3, 12, 3), C(16.970562, 3, 21, 7.029438, 21, 12), Z(), M(12, 7), L(12, 12),
    L(15.5, 14),
};
// Both hands are one line through the centre, so they join at (12, 12).
constexpr IconPath kClockPaths[] = {line(0, 6), line(6, 3)};
constexpr VectorIcon kClock = icon(kClockElements, kClockPaths);

// copy
constexpr PathElement kCopyElements[] = {
    M(8, 8), L(20, 8), L(20, 20), L(8, 20), Z(), M(4, 16), L(4, 4), L(16, 4),
};
// The rear sheet is left open and shows only its top and left edges. With no fills, nothing would
// hide lines running behind the front sheet.
constexpr IconPath kCopyPaths[] = {line(0, 5), line(5, 3)};
constexpr VectorIcon kCopy = icon(kCopyElements, kCopyPaths);

// download
constexpr PathElement kDownloadElements[] = {
    M(12, 4), L(12, 15), M(7, 10), L(12, 15), L(17, 10), M(4, 20), L(20, 20),
};
// Shaft, arrow head and ground line, with the shaft and the head sharing the point (12, 15).
constexpr IconPath kDownloadPaths[] = {line(0, 2), line(2, 3), line(5, 2)};
constexpr VectorIcon kDownload = icon(kDownloadElements, kDownloadPaths);

// edit
constexpr PathElement kEditElements[] = {
    M(4, 20), L(4, 16), L(15.5, 4.5), L(19.5, 8.5), L(8, 20), Z(), M(13, 7), L(17, 11),
};
// The pencil's closed outline, then a separate line across it from (13, 7) to (17, 11).
constexpr IconPath kEditPaths[] = {line(0, 6), line(6, 2)};
constexpr VectorIcon kEdit = icon(kEditElements, kEditPaths);

// ellipsis
constexpr PathElement kEllipsisElements[] = {
    M(6, 12), L(6.01, 12), M(12, 12), L(12.01, 12), M(18, 12), L(18.01, 12),
};
constexpr IconPath kEllipsisPaths[] = {line(0, 6)};
constexpr VectorIcon kEllipsis = icon(kEllipsisElements, kEllipsisPaths);

// external-link
constexpr PathElement kExternalLinkElements[] = {
    M(14, 4), L(20, 4), L(20, 10), M(20, 4), L(11, 13), M(18, 14), L(18, 20), L(4, 20), L(4, 6), L(10, 6),
};
// The corner bracket, the diagonal from its corner, and the open frame: 3 + 2 + 5 elements cover
// all ten.
constexpr IconPath kExternalLinkPaths[] = {line(0, 3), line(3, 2), line(5, 5)};
constexpr VectorIcon kExternalLink = icon(kExternalLinkElements, kExternalLinkPaths);

// eye
constexpr PathElement kEyeElements[] = {
    M(2, 12), C(5, 6.5, 8.5, 5, 12, 5), C(15.5, 5, 19, 6.5, 22, 12), C(19, 17.5, 15.5, 19, 12, 19),
    C(8.5, 19, 5, 17.5, 2, 12), Z(), M(15, 12), C(15, 13.656854, 13.656854, 15, 12, 15),
    C(10.343146, 15, 9, 13.656854, 9, 12), C(9, 10.343146, 10.343146, 9, 12, 9),
    C(13.656854, 9, 15, 10.343146, 15, 12), Z(),
};
// Two curves above and two below form the lids, closed at the left corner, followed by a circle of
// radius 3 around the centre.
constexpr IconPath kEyePaths[] = {line(0, 6), line(6, 6)};
constexpr VectorIcon kEye = icon(kEyeElements, kEyePaths);

// file-text
constexpr PathElement kFileTextElements[] = {
    M(14, 3), L(6, 3), L(6, 21), L(18, 21), L(18, 7), Z(), M(14, 3), L(14, 7), L(18, 7), M(9, 13), L(15, 13),
    M(9, 17), L(15, 17),
};
// The page outline cuts its upper right corner straight, and the second path adds the fold there.
// The last range covers both text lines.
constexpr IconPath kFileTextPaths[] = {line(0, 6), line(6, 3), line(9, 4)};
constexpr VectorIcon kFileText = icon(kFileTextElements, kFileTextPaths);

// folder
constexpr PathElement kFolderElements[] = {
    M(3, 5), L(10, 5), L(12, 8), L(21, 8), L(21, 19), L(3, 19), Z(),
};
constexpr IconPath kFolderPaths[] = {line(0, 7)};
constexpr VectorIcon kFolder = icon(kFolderElements, kFolderPaths);

// folder-open
constexpr PathElement kFolderOpenElements[] = {
    M(3, 19), L(3, 5), L(10, 5), L(12, 8), L(19, 8), L(19, 11), M(3, 19), L(6, 11), L(22, 11), L(19, 19), Z(),
};
// The back outline stays open at the right, where the slanted front flap passes. Both paths start
// at (3, 19), the lower left corner they share.
constexpr IconPath kFolderOpenPaths[] = {line(0, 6), line(6, 5)};
constexpr VectorIcon kFolderOpen = icon(kFolderOpenElements, kFolderOpenPaths);

// git-branch
constexpr PathElement kGitBranchElements[] = {
    M(6, 3), L(6, 15), M(9, 18), C(9, 19.656854, 7.656854, 21, 6, 21), C(4.343146, 21, 3, 19.656854, 3, 18),
    C(3, 16.343146, 4.343146, 15, 6, 15), C(7.656854, 15, 9, 16.343146, 9, 18), Z(), M(21, 6),
    C(21, 7.656854, 19.656854, 9, 18, 9), C(16.343146, 9, 15, 7.656854, 15, 6),
    C(15, 4.343146, 16.343146, 3, 18, 3), C(19.656854, 3, 21, 4.343146, 21, 6), Z(), M(18, 9),
    C(18, 13, 14, 15, 9, 16.5),
};
// The middle range of 12 holds two circles of 6 elements each. The trunk ends on the top of the
// lower circle at (6, 15), and the curve starts from the bottom of the other at (18, 9).
constexpr IconPath kGitBranchPaths[] = {line(0, 2), line(2, 12), line(14, 2)};
constexpr VectorIcon kGitBranch = icon(kGitBranchElements, kGitBranchPaths);

// git-merge
constexpr PathElement kGitMergeElements[] = {
    M(9, 6), C(9, 7.656854, 7.656854, 9, 6, 9), C(4.343146, 9, 3, 7.656854, 3, 6),
    C(3, 4.343146, 4.343146, 3, 6, 3), C(7.656854, 3, 9, 4.343146, 9, 6), Z(), M(21, 18),
    C(21, 19.656854, 19.656854, 21, 18, 21), C(16.343146, 21, 15, 19.656854, 15, 18),
    C(15, 16.343146, 16.343146, 15, 18, 15), C(19.656854, 15, 21, 16.343146, 21, 18), Z(), M(6, 9), L(6, 21),
    M(6, 9), C(6, 14, 10, 18, 15, 18),
};
// The circles come first here, then the straight trunk and the merging curve, which both leave
// from (6, 9).
constexpr IconPath kGitMergePaths[] = {line(0, 12), line(12, 2), line(14, 2)};
constexpr VectorIcon kGitMerge = icon(kGitMergeElements, kGitMergePaths);

// git-pull-request
constexpr PathElement kGitPullRequestElements[] = {
    M(9, 6), C(9, 7.656854, 7.656854, 9, 6, 9), C(4.343146, 9, 3, 7.656854, 3, 6),
    C(3, 4.343146, 4.343146, 3, 6, 3), C(7.656854, 3, 9, 4.343146, 9, 6), Z(), M(9, 18),
    C(9, 19.656854, 7.656854, 21, 6, 21), C(4.343146, 21, 3, 19.656854, 3, 18),
    C(3, 16.343146, 4.343146, 15, 6, 15), C(7.656854, 15, 9, 16.343146, 9, 18), Z(), M(21, 18),
    C(21, 19.656854, 19.656854, 21, 18, 21), C(16.343146, 21, 15, 19.656854, 15, 18),
    C(15, 16.343146, 16.343146, 15, 18, 15), C(19.656854, 15, 21, 16.343146, 21, 18), Z(), M(6, 9), L(6, 15),
    M(18, 15), L(18, 9), C(18, 7, 17, 6, 15, 6), L(11, 6), M(13, 4), L(11, 6), L(13, 8),
};
// Three circles fill the first 18 elements. The last range of 7 joins the bent line and the arrow
// head, whose tip (11, 6) is also where the line ends.
constexpr IconPath kGitPullRequestPaths[] = {line(0, 18), line(18, 2), line(20, 7)};
constexpr VectorIcon kGitPullRequest = icon(kGitPullRequestElements, kGitPullRequestPaths);

// info
constexpr PathElement kInfoElements[] = {
    M(21, 12), C(21, 16.970562, 16.970562, 21, 12, 21), C(7.029438, 21, 3, 16.970562, 3, 12),
    C(3, 7.029438, 7.029438, 3, 12, 3), C(16.970562, 3, 21, 7.029438, 21, 12), Z(), M(12, 11), L(12, 16.2),
    M(12, 7.8), L(12, 7.81),
};
// The reverse of the alert icon: the dot sits above the stem, at y = 7.8.
constexpr IconPath kInfoPaths[] = {line(0, 6), line(6, 2), line(8, 2)};
constexpr VectorIcon kInfo = icon(kInfoElements, kInfoPaths);

// menu
constexpr PathElement kMenuElements[] = {
    M(4, 6), L(20, 6), M(4, 12), L(20, 12), M(4, 18), L(20, 18),
};
constexpr IconPath kMenuPaths[] = {line(0, 2), line(2, 2), line(4, 2)};
constexpr VectorIcon kMenu = icon(kMenuElements, kMenuPaths);

// moon
constexpr PathElement kMoonElements[] = {
    M(20, 14.5), C(18.9, 15, 17.7, 15.2, 16.5, 15.2), C(12, 15.2, 8.8, 12, 8.8, 7.5), C(8.8, 6.3, 9, 5.1, 9.5, 4),
    C(6.2, 5.4, 4, 8.6, 4, 12.3), C(4, 17.1, 7.9, 21, 12.7, 21), C(16.4, 21, 19.6, 18.8, 20, 14.5), Z(),
};
// One closed outline of six curves; the last returns to the starting point (20, 14.5), so the
// close adds no visible edge.
constexpr IconPath kMoonPaths[] = {line(0, 8)};
constexpr VectorIcon kMoon = icon(kMoonElements, kMoonPaths);

// music
constexpr PathElement kMusicElements[] = {
    M(9, 18), L(9, 5), L(21, 3), L(21, 16), M(9, 18), C(9, 19.656854, 7.656854, 21, 6, 21),
    C(4.343146, 21, 3, 19.656854, 3, 18), C(3, 16.343146, 4.343146, 15, 6, 15),
    C(7.656854, 15, 9, 16.343146, 9, 18), Z(), M(21, 16), C(21, 17.656854, 19.656854, 19, 18, 19),
    C(16.343146, 19, 15, 17.656854, 15, 16), C(15, 14.343146, 16.343146, 13, 18, 13),
    C(19.656854, 13, 21, 14.343146, 21, 16), Z(),
};
// The stems and beam end at (9, 18) and (21, 16), the rightmost points of the two circles that
// follow, so the strokes touch them.
constexpr IconPath kMusicPaths[] = {line(0, 4), line(4, 12)};
constexpr VectorIcon kMusic = icon(kMusicElements, kMusicPaths);

// panel-left
constexpr PathElement kPanelLeftElements[] = {
    M(3, 4), L(21, 4), L(21, 20), L(3, 20), Z(), M(9, 4), L(9, 20),
};
// Differs from panel-right only in the x of the dividing line: 9 here and 15 there.
constexpr IconPath kPanelLeftPaths[] = {line(0, 5), line(5, 2)};
constexpr VectorIcon kPanelLeft = icon(kPanelLeftElements, kPanelLeftPaths);

// panel-right
constexpr PathElement kPanelRightElements[] = {
    M(3, 4), L(21, 4), L(21, 20), L(3, 20), Z(), M(15, 4), L(15, 20),
};
constexpr IconPath kPanelRightPaths[] = {line(0, 5), line(5, 2)};
constexpr VectorIcon kPanelRight = icon(kPanelRightElements, kPanelRightPaths);

// pause
constexpr PathElement kPauseElements[] = {
    M(9, 5), L(9, 19), M(15, 5), L(15, 19),
};
constexpr IconPath kPausePaths[] = {line(0, 2), line(2, 2)};
constexpr VectorIcon kPause = icon(kPauseElements, kPausePaths);

// play
constexpr PathElement kPlayElements[] = {
    M(8, 5.2), L(19, 12), L(8, 18.8), Z(),
};
constexpr IconPath kPlayPaths[] = {line(0, 4)};
constexpr VectorIcon kPlay = icon(kPlayElements, kPlayPaths);

// plus
constexpr PathElement kPlusElements[] = {
    M(12, 5), L(12, 19), M(5, 12), L(19, 12),
};
constexpr IconPath kPlusPaths[] = {line(0, 2), line(2, 2)};
constexpr VectorIcon kPlus = icon(kPlusElements, kPlusPaths);

// refresh-cw
constexpr PathElement kRefreshCwElements[] = {
    M(4.482459, 9.263839), C(5.545817, 6.342288, 8.205535, 4.301414, 11.302754, 4.030442),
    C(14.399973, 3.759471, 17.373678, 5.307484, 18.928203, 8), M(19.517541, 14.736161),
    C(18.454183, 17.657712, 15.794465, 19.698586, 12.697246, 19.969558),
    C(9.600027, 20.240529, 6.626322, 18.692516, 5.071797, 16), M(19, 3.5), L(19, 8), L(14.5, 8), M(5, 20.5),
    L(5, 16), L(9.5, 16),
};
// The first range holds two separate arcs on a circle of radius 8 around the centre, the second
// the two arrow heads. An arc ends at about (18.93, 8), close to the corner of its head at (19,
// 8).
constexpr IconPath kRefreshCwPaths[] = {line(0, 6), line(6, 6)};
constexpr VectorIcon kRefreshCw = icon(kRefreshCwElements, kRefreshCwPaths);

// repeat
constexpr PathElement kRepeatElements[] = {
    M(17, 2), L(21, 6), L(17, 10), M(7, 22), L(3, 18), L(7, 14), M(3, 11), L(3, 10), C(3, 7.8, 4.8, 6, 7, 6),
    L(21, 6), M(21, 13), L(21, 14), C(21, 16.2, 19.2, 18, 17, 18), L(3, 18),
};
// The two arrow heads take the first 6 elements. Each of the following lines ends at a head's tip,
// (21, 6) and (3, 18).
constexpr IconPath kRepeatPaths[] = {line(0, 6), line(6, 8)};
constexpr VectorIcon kRepeat = icon(kRepeatElements, kRepeatPaths);

// save
constexpr PathElement kSaveElements[] = {
    M(3, 3), L(16, 3), L(21, 8), L(21, 21), L(3, 21), Z(), M(7, 21), L(7, 13), L(17, 13), L(17, 21), M(7, 3),
    L(7, 8), L(15, 8),
};
// The outline with its cut corner, the lower panel and the upper slot. The last two are left open
// where they meet the outline.
constexpr IconPath kSavePaths[] = {line(0, 6), line(6, 4), line(10, 3)};
constexpr VectorIcon kSave = icon(kSaveElements, kSavePaths);

// search
constexpr PathElement kSearchElements[] = {
    M(18, 11), C(18, 14.865993, 14.865993, 18, 11, 18), C(7.134007, 18, 4, 14.865993, 4, 11),
    C(4, 7.134007, 7.134007, 4, 11, 4), C(14.865993, 4, 18, 7.134007, 18, 11), Z(), M(16.2, 16.2), L(21, 21),
};
// The handle starts at (16.2, 16.2), about 7.35 from the lens centre (11, 11). The lens has radius
// 7 and its stroke reaches 8, so there is no gap.
constexpr IconPath kSearchPaths[] = {line(0, 6), line(6, 2)};
constexpr VectorIcon kSearch = icon(kSearchElements, kSearchPaths);

// send
constexpr PathElement kSendElements[] = {
    M(22, 2), L(15, 22), L(11, 13), L(2, 9), Z(), M(22, 2), L(11, 13),
};
// The fold runs from the tip (22, 2) to (11, 13), both of which are corners of the outline.
constexpr IconPath kSendPaths[] = {line(0, 5), line(5, 2)};
constexpr VectorIcon kSend = icon(kSendElements, kSendPaths);

// settings
constexpr PathElement kSettingsElements[] = {
    M(15, 12), C(15, 13.656854, 13.656854, 15, 12, 15), C(10.343146, 15, 9, 13.656854, 9, 12),
    C(9, 10.343146, 10.343146, 9, 12, 9), C(13.656854, 9, 15, 10.343146, 15, 12), Z(), M(19, 12),
    C(19, 15.865993, 15.865993, 19, 12, 19), C(8.134007, 19, 5, 15.865993, 5, 12),
    C(5, 8.134007, 8.134007, 5, 12, 5), C(15.865993, 5, 19, 8.134007, 19, 12), Z(), M(12, 2.5), L(12, 5), M(12, 19),
    L(12, 21.5), M(2.5, 12), L(5, 12), M(19, 12), L(21.5, 12), M(5.28, 5.28), L(7.05, 7.05), M(16.95, 16.95),
    L(18.72, 18.72), M(5.28, 18.72), L(7.05, 16.95), M(16.95, 7.05), L(18.72, 5.28),
};
// Two circles of radius 3 and 7 take 12 elements, and eight teeth of two elements each take the
// other 16. The teeth run outwards from the larger circle.
constexpr IconPath kSettingsPaths[] = {line(0, 12), line(12, 16)};
constexpr VectorIcon kSettings = icon(kSettingsElements, kSettingsPaths);

// shuffle
constexpr PathElement kShuffleElements[] = {
    M(16, 3), L(21, 3), L(21, 8), M(21, 16), L(21, 21), L(16, 21), M(4, 20), L(21, 3), M(15, 15), L(21, 21),
    M(4, 4), L(9, 9),
};
// The first range holds the two corner arrow heads, the second the three straight pieces; the
// falling diagonal is broken between (9, 9) and (15, 15).
constexpr IconPath kShufflePaths[] = {line(0, 6), line(6, 6)};
constexpr VectorIcon kShuffle = icon(kShuffleElements, kShufflePaths);

// skip-back
constexpr PathElement kSkipBackElements[] = {
    M(19, 20), L(9, 12), L(19, 4), Z(), M(5, 19), L(5, 5),
};
// Mirrored by skip-forward: a closed triangle and a bar on the side it points to.
constexpr IconPath kSkipBackPaths[] = {line(0, 4), line(4, 2)};
constexpr VectorIcon kSkipBack = icon(kSkipBackElements, kSkipBackPaths);

// skip-forward
constexpr PathElement kSkipForwardElements[] = {
    M(5, 4), L(15, 12), L(5, 20), Z(), M(19, 5), L(19, 19),
};
constexpr IconPath kSkipForwardPaths[] = {line(0, 4), line(4, 2)};
constexpr VectorIcon kSkipForward = icon(kSkipForwardElements, kSkipForwardPaths);

// sun
constexpr PathElement kSunElements[] = {
    M(16, 12), C(16, 14.209139, 14.209139, 16, 12, 16), C(9.790861, 16, 8, 14.209139, 8, 12),
    C(8, 9.790861, 9.790861, 8, 12, 8), C(14.209139, 8, 16, 9.790861, 16, 12), Z(), M(12, 2), L(12, 4), M(12, 20),
    L(12, 22), M(4.93, 4.93), L(6.34, 6.34), M(17.66, 17.66), L(19.07, 19.07), M(2, 12), L(4, 12), M(20, 12),
    L(22, 12), M(6.34, 17.66), L(4.93, 19.07), M(19.07, 4.93), L(17.66, 6.34),
};
// A circle of radius 4 followed by eight rays of two elements, 6 + 16 = 22 in all.
constexpr IconPath kSunPaths[] = {line(0, 6), line(6, 16)};
constexpr VectorIcon kSun = icon(kSunElements, kSunPaths);

// terminal
constexpr PathElement kTerminalElements[] = {
    M(4, 17), L(10, 11), L(4, 5), M(12, 19), L(20, 19),
};
constexpr IconPath kTerminalPaths[] = {line(0, 3), line(3, 2)};
constexpr VectorIcon kTerminal = icon(kTerminalElements, kTerminalPaths);

// trash
constexpr PathElement kTrashElements[] = {
    M(3, 6), L(21, 6), M(9, 6), L(9, 3), L(15, 3), L(15, 6), M(19, 6), L(18, 21), L(6, 21), L(5, 6), M(10, 11),
    L(10, 17), M(14, 11), L(14, 17),
};
// The lid line and handle, the open can, and both ribs, as 6 + 4 + 4 elements.
constexpr IconPath kTrashPaths[] = {line(0, 6), line(6, 4), line(10, 4)};
constexpr VectorIcon kTrash = icon(kTrashElements, kTrashPaths);

// volume
constexpr PathElement kVolumeElements[] = {
    M(11, 5), L(6, 9), L(2, 9), L(2, 15), L(6, 15), L(11, 19), Z(), M(15.5, 8.5), C(16.5, 9.5, 17, 10.7, 17, 12),
    C(17, 13.3, 16.5, 14.5, 15.5, 15.5), M(19, 5), C(20.9, 6.9, 22, 9.4, 22, 12), C(22, 14.6, 20.9, 17.1, 19, 19),
};
// The closed speaker body, then two sound waves, each a move and two curves, sharing one range.
constexpr IconPath kVolumePaths[] = {line(0, 7), line(7, 6)};
constexpr VectorIcon kVolume = icon(kVolumeElements, kVolumePaths);

// wrench
constexpr PathElement kWrenchElements[] = {
    M(14.7, 6.3), C(14.3, 6.7, 14.3, 7.3, 14.7, 7.7), L(16.3, 9.3), C(16.7, 9.7, 17.3, 9.7, 17.7, 9.3),
    L(21.5, 5.5), C(22.4, 8.3, 21.3, 11.3, 18.8, 12.8), C(17.1, 13.8, 15, 13.9, 13.2, 13.1), L(6, 20.3),
    C(5.2, 21.1, 3.9, 21.1, 3.1, 20.3), C(2.3, 19.5, 2.3, 18.2, 3.1, 17.4), L(10.3, 10.2),
    C(9.5, 8.4, 9.6, 6.3, 10.6, 4.6), C(12.1, 2.1, 15.1, 1, 17.9, 1.9), Z(),
};
// A single closed outline, so one range covers all 14 elements.
constexpr IconPath kWrenchPaths[] = {line(0, 14)};
constexpr VectorIcon kWrench = icon(kWrenchElements, kWrenchPaths);

// x
constexpr PathElement kXElements[] = {
    M(6, 6), L(18, 18), M(18, 6), L(6, 18),
};
constexpr IconPath kXPaths[] = {line(0, 2), line(2, 2)};
constexpr VectorIcon kX = icon(kXElements, kXPaths);

// x-circle
constexpr PathElement kXCircleElements[] = {
    M(21, 12), C(21, 16.970562, 16.970562, 21, 12, 21), C(7.029438, 21, 3, 16.970562, 3, 12),
    C(3, 7.029438, 7.029438, 3, 12, 3), C(16.970562, 3, 21, 7.029438, 21, 12), Z(), M(9, 9), L(15, 15), M(15, 9),
    L(9, 15),
};
constexpr IconPath kXCirclePaths[] = {line(0, 6), line(6, 4)};
constexpr VectorIcon kXCircle = icon(kXCircleElements, kXCirclePaths);

// missing
constexpr PathElement kMissingElements[] = {
    M(21, 12), C(21, 16.970562, 16.970562, 21, 12, 21), C(7.029438, 21, 3, 16.970562, 3, 12),
    C(3, 7.029438, 7.029438, 3, 12, 3), C(16.970562, 3, 21, 7.029438, 21, 12), Z(), M(5.64, 5.64), L(18.36, 18.36),
};
// The slash runs from (5.64, 5.64) to (18.36, 18.36), about 9 from the centre at both ends, so it
// stops on the circle. This icon has no entry in the table below; only the fallback functions
// return it.
constexpr IconPath kMissingPaths[] = {line(0, 6), line(6, 2)};
constexpr VectorIcon kMissing = icon(kMissingElements, kMissingPaths);

// The length comes from the constant kVectorIconCount. One entry too many fails to compile, but
// one too few would leave an empty entry at the end, so the constant has to change along with the
// list.
constexpr VectorIconEntry kEntries[kVectorIconCount] = {
    {"alert", &kAlert},
    {"archive", &kArchive},
    {"arrow-down", &kArrowDown},
    {"arrow-right", &kArrowRight},
    {"arrow-up", &kArrowUp},
    {"check", &kCheck},
    {"check-circle", &kCheckCircle},
    {"chevron-down", &kChevronDown},
    {"chevron-left", &kChevronLeft},
    {"chevron-right", &kChevronRight},
    {"chevron-up", &kChevronUp},
    {"circle-dot", &kCircleDot},
    {"clock", &kClock},
    {"copy", &kCopy},
    {"download", &kDownload},
    {"edit", &kEdit},
    {"ellipsis", &kEllipsis},
    {"external-link", &kExternalLink},
    {"eye", &kEye},
    {"file-text", &kFileText},
    {"folder", &kFolder},
    {"folder-open", &kFolderOpen},
    {"git-branch", &kGitBranch},
    {"git-merge", &kGitMerge},
    {"git-pull-request", &kGitPullRequest},
    {"info", &kInfo},
    {"menu", &kMenu},
    {"moon", &kMoon},
    {"music", &kMusic},
    {"panel-left", &kPanelLeft},
    {"panel-right", &kPanelRight},
    {"pause", &kPause},
    {"play", &kPlay},
    {"plus", &kPlus},
    {"refresh-cw", &kRefreshCw},
    {"repeat", &kRepeat},
    {"save", &kSave},
    {"search", &kSearch},
    {"send", &kSend},
    {"settings", &kSettings},
    {"shuffle", &kShuffle},
    {"skip-back", &kSkipBack},
    {"skip-forward", &kSkipForward},
    {"sun", &kSun},
    {"terminal", &kTerminal},
    {"trash", &kTrash},
    {"volume", &kVolume},
    {"wrench", &kWrench},
    {"x", &kX},
    {"x-circle", &kXCircle},
};

// A mode of none would get the caller's colour here, so emitVectorIcon rules that mode out before
// both calls.
Color pathColor(IconPaintMode mode, Color own, Color caller) { return mode == IconPaintMode::own ? own : caller; }

}  // namespace

// The span views a constant table, so it stays valid for the whole run of the program.
std::span<const VectorIconEntry> vectorIconEntries() { return kEntries; }

const VectorIcon& missingVectorIcon() { return kMissing; }

// Compares whole names in table order, with case counting, and gives null when nothing matches.
// Callers that need an icon in every case use vectorIconForName.
const VectorIcon* findVectorIcon(std::string_view name) {
  for (const VectorIconEntry& entry : kEntries) {
    if (entry.name == name) return entry.icon;
  }
  return nullptr;
}

// Gives back a usable icon for every name, the empty one included, since kMissing stands in for
// anything not found.
const VectorIcon& vectorIconForName(std::string_view name) {
  // A name with the prefix and at least one more character ends here without a search. The bare
  // prefix, four characters long, goes on to the lookup, finds no entry and gets kMissing as well.
  if (name.size() >= 5 && name.starts_with("app:")) return kMissing;
  const VectorIcon* found = findVectorIcon(name);
  return found != nullptr ? *found : kMissing;
}

// Scales the icon evenly and centres it in the rectangle. The result is success with nothing
// appended when the rectangle is empty or the scale is unusable. Path k takes part numbers
// first_part + 2k and first_part + 2k + 1, so the caller has to keep twice as many numbers free as
// the icon has paths.
Status emitVectorIcon(Builder& builder, std::uint64_t widget_id, std::uint64_t first_part, Rect rect, Color color,
                      const VectorIcon& icon) {
  const Rect r = standardizedRect(rect);
  // Written as a negated comparison so that a NaN size ends here too.
  if (!(r.width > 0) || !(r.height > 0)) return {};
  // The smaller ratio wins, so the whole view box fits: a 48 × 24 rectangle with a 24 × 24 view
  // box gives min(2, 1) = 1.
  const float scale = std::fmin(r.width / icon.view_box_size.x, r.height / icon.view_box_size.y);
  // The square is the determinant of the transform below; scales of about 0.001 and under are too
  // small to draw.
  if (!(scale > 0) || !(scale * scale > 0.000001f)) return {};
  // Half of the leftover width goes to the left: at 48 × 24 and scale 1, that is (48 - 24) / 2 =
  // 12. Subtracting the scaled origin puts the view box's corner there, even when it isn't at (0,
  // 0).
  const float tx = r.x + (r.width - icon.view_box_size.x * scale) / 2 - icon.view_box_origin.x * scale;
  const float ty = r.y + (r.height - icon.view_box_size.y * scale) / 2 - icon.view_box_origin.y * scale;
  const float place[6] = {scale, 0, 0, scale, tx, ty};
  // An icon too large to place and undo is not drawn.
  if (!drawableInverse(affineOf(place))) return {};
  // From here on points and stroke widths stay in view box units, so the icon data needs no
  // changes per size.
  TRY(appendTransform(builder, place));
  for (std::size_t k = 0; k < icon.paths.size(); ++k) {
    const IconPath& path = icon.paths[k];
    // The first test makes the subtraction in the second one valid: with 5 elements and first at
    // 6, 5 - 6 would wrap to a huge unsigned number. Adding first and count could overflow
    // instead, so the sum is avoided. Wrong ranges are a mistake in the icon's data, hence a panic
    // and not an error status.
    if (path.first > icon.elements.size() || path.count > icon.elements.size() - path.first) {
      panic("corrupt vector icon: sub-path outside its elements");
    }
    // A view into the icon's own array, shared by the fill and the stroke; nothing is copied here.
    const std::span<const PathElement> elements = icon.elements.subspan(path.first, path.count);
    if (path.fill_mode != IconPaintMode::none) {
      CanvasCommand fill;
      fill.kind = CanvasCommandKind::fill_path;
      // Fills take the even offsets and strokes the odd ones, whether or not both are drawn. The
      // strokes of a built-in icon with three paths thus get first_part + 1, + 3 and + 5.
      fill.diff_id = widgetDiffId(widget_id, first_part + 2 * k);
      fill.elements = elements;
      fill.paint.color = pathColor(path.fill_mode, path.fill_color, color);
      TRY(append(builder, fill));
    }
    // Comes after the fill, so the outline lies on top of it. A path without a positive width or
    // with stroke mode none is skipped.
    if (path.stroke_width > 0 && path.stroke_mode != IconPaintMode::none) {
      CanvasCommand stroke;
      stroke.kind = CanvasCommandKind::stroke_path;
      stroke.diff_id = widgetDiffId(widget_id, first_part + 2 * k + 1);
      stroke.elements = elements;
      stroke.stroke.paint.color = pathColor(path.stroke_mode, path.stroke_color, color);
      stroke.stroke.width = path.stroke_width;
      stroke.round_cap = path.round != 0;
      TRY(append(builder, stroke));
    }
  }
  // Takes back the placement so that commands appended later use the coordinates in force before
  // the icon. The inverse check above made sure that it can be undone.
  return appendUndoTransform(builder, place);
}

}  // namespace teskar
