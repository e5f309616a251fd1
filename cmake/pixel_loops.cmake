# The pixel loops of the stand-in's drawing, of the rasterizer beneath it,
# of the surface's CPU path (its blurs and raster cache) and of the
# reference renderer run for every pixel of every surface the tests draw.
# Unoptimised (a Debug build, a sanitizer build) they cost most of the time
# of the tests that draw much, so they are optimised in every build type.
# Their results do not change: floating point stays IEEE with
# -ffp-contract=off and without fast-math, so each sum is the same sum in
# the same order at any level.
set(TESKAR_PIXEL_LOOP_FILES
  teskar/vector/rasterizer.cpp
  teskar/host/macos/stand_in/drawing.cpp
  teskar/host/macos/stand_in/image_drawing.cpp
  teskar/host/macos/surface/packet_image.cpp
  teskar/host/macos/surface/raster_cache.cpp
  teskar/reference/pixel_rules.cpp
  teskar/reference/reference_blur.cpp
  teskar/reference/reference_image.cpp
  teskar/reference/render_surface.cpp
)

# Optimised, they are also spared GCC 12's false string warnings
# (gcc_string_warnings.cmake).
set(teskar_pixel_loop_debug_options -O2 ${TESKAR_GCC12_STRING_WARNINGS_OFF})
foreach(file IN LISTS TESKAR_PIXEL_LOOP_FILES)
  get_filename_component(folder "${file}" DIRECTORY)
  set_property(SOURCE "${file}" DIRECTORY "${folder}" APPEND PROPERTY COMPILE_OPTIONS
    "$<$<CONFIG:Debug>:${teskar_pixel_loop_debug_options}>")
endforeach()
