# GCC 12, optimising (the Release build), warns inside the standard
# library's string code, char_traits.h, wherever a string is built from a
# literal and another string (`"[" + text`, `s += (a ? "," : "") + t`,
# replace or insert):
# - -Wstringop-overflow: "bound between 2^63 and 2^64 exceeds maximum object
#   size";
# - -Warray-bounds: "forming offset [32, N] out of the bounds [0, 32]" of a
#   string still in its inline buffer; with it off, the same copy is
#   reported as -Wstringop-overread, "reading N bytes from a region of size
#   16";
# - -Wrestrict: copies of 2^63 bytes that "may overlap".
# No string can have those lengths: after inlining, GCC's range analysis
# loses the length the string checked a few lines before. These are known
# false positives of that compiler; the code is right.
#
# They are turned off only for GCC and only for the files below, in each of
# which GCC 12 raises them in the Release build.
set(TESKAR_GCC_STRING_WARNING_FILES
  app/configuration_test.cpp
  app/startup_test.cpp
  bench/gpu_composite_bench.cpp
  teskar/automation/automation_snapshot_test.cpp
  teskar/automation/text_forms_test.cpp
  teskar/bridge/protocol_test.cpp
  teskar/bridge/webview_commands_test.cpp
  teskar/bridge/window_commands_test.cpp
  teskar/canvas/display_list_test.cpp
  teskar/canvas/drawn_bounds_test.cpp
  teskar/host/macos/event_recorder.cpp
  teskar/host/macos/gpu_surface_composite_test.cpp
  teskar/host/macos/gpu_surface_packets_test.cpp
  teskar/host/macos/native_views_test.cpp
  teskar/host/macos/web_views_test.cpp
  teskar/host/macos/stand_in/accessibility.cpp
  teskar/host/macos/surface/composite_checks_test.cpp
  teskar/host/macos/surface/composite_encoder_test.cpp
  teskar/host/macos/surface/gpu_shader_functions_test.cpp
  teskar/host/macos/surface/packet_application_test.cpp
  teskar/host/macos/surface/packet_render_test.cpp
  teskar/host/macos/surface/packet_storage_test.cpp
  teskar/host/macos/surface/raster_cache_test.cpp
  teskar/platform/macos/mac_platform_test.cpp
  teskar/platform/macos/program_on_host_test.cpp
  teskar/runtime/shell_views_test.cpp
  teskar/runtime/view_create_test.cpp
  teskar/runtime/view_focus_test.cpp
  teskar/runtime/window_events_test.cpp
  teskar/runtime/window_state_test.cpp
  teskar/runtime/window_table_test.cpp
  teskar/text/text_drawn_bounds_test.cpp
  teskar/text/text_measure_test.cpp
  teskar/text/text_spans_test.cpp
  teskar/widgets/field_emitters_test.cpp
  teskar/widgets/text_draw_form_test.cpp
  tests/support/command_text.cpp
  tests/support/event_json.cpp
  tools/probe/probe_canvas_elements.cpp
  tools/probe/probe_menus.cpp
  tools/probe/probe_native_views.cpp
  tools/probe/probe_services.cpp
  tools/probe/docs_examples_test.cpp
  tools/probe/probe_audio_test.cpp
  tools/probe/probe_canvas_controls_test.cpp
  tools/probe/probe_canvas_test.cpp
  tools/probe/probe_display_refresh_test.cpp
  tools/probe/probe_gpu_input_test.cpp
  tools/probe/probe_gpu_memory_test.cpp
  tools/probe/probe_host_test.cpp
  tools/probe/probe_raster_test.cpp
  tools/probe/probe_services_test.cpp
  tools/probe/probe_surface_test.cpp
  tools/probe/probe_text_test.cpp
  tools/probe/probe_widget_semantics_test.cpp
  tools/probe/probe_widgets_content_test.cpp
  tools/probe/probe_widgets_controls_test.cpp
  tools/probe/probe_widgets_test.cpp
)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(file IN LISTS TESKAR_GCC_STRING_WARNING_FILES)
    get_filename_component(folder "${file}" DIRECTORY)
    if(folder STREQUAL "bench" AND NOT TESKAR_BENCH)
      continue()
    endif()
    set_source_files_properties("${file}" DIRECTORY "${folder}" PROPERTIES
      COMPILE_OPTIONS "-Wno-stringop-overflow;-Wno-array-bounds;-Wno-stringop-overread;-Wno-restrict")
  endforeach()
endif()
