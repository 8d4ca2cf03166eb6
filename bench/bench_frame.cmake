# A program of its own: it links the engine's operator new, which the other benchmarks must not run with.
set(BENCH_PROGRAM bench_frame)
# The client program itself (its process entry compiled into the benchmark) on the built sample:
# every library the client links, and the sample folder of this build.
set(BENCH_DEPS quarn_ios quarn_core quarn_json_managed quarn_webrequest_scripting quarn_audio quarn_physics quarn_cloth
  quarn_vr quarn_vehicles quarn_lighting quarn_particles quarn_particles_meshshape quarn_particles_render
  quarn_particles_legacy quarn_sprites quarn_imgui quarn_text quarn_ui velmora_game velmora_luabind_native VelmoraIOS
  quarn_animation quarn_animation_events quarn_animator quarn_director quarn_playabledirector quarn_animmanaged
  quarn_timeline quarn_timelinetracks quarn_shadows quarn_physics2d quarn_terrain quarn_network quarn_connect
  quarn_social quarn_procedural quarn_gi quarn_navigation_module quarn_video)
if(TARGET quarn_newdelete)
  list(APPEND BENCH_DEPS quarn_newdelete)
endif()
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/bench_frame.cpp PROPERTIES
  COMPILE_DEFINITIONS "QUARN_SAMPLE_FOLDER=\"${CMAKE_BINARY_DIR}/sample\"")
