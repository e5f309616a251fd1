#pragma once

// Emitters of the leaf and decoration widgets: text, icon, image, avatar,
// badge, status bar, data cell, separator, skeleton and split divider. Each
// takes the builder, the render copy of the node and the theme, and appends
// the node's own commands; the traversal draws the children afterwards.
#include "teskar/base/result.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"

namespace teskar {

struct Builder;

Status emitTextWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitIconWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitImageWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitAvatarWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitBadgeWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitStatusBarWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

// The cell's wash, border and focus ring; returns the merged token block
// whose text colour the content uses.
Result<ControlVisualTokens> emitDataCellWidgetChrome(Builder& builder, const WidgetNode& node,
                                                     const WidgetRenderTheme& theme);
// The whole cell: chrome, then its spans or its text.
Status emitDataCellContent(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

Status emitSeparatorWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitSkeletonWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitSplitDividerWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

}  // namespace teskar
