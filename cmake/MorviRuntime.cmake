# morvi_copy_runtime_dlls(TARGET): after each link, the DLLs the program loads
# at start (halvenor.dll) are copied beside it, where Windows looks first.
function(morvi_copy_runtime_dlls target)
  if(WIN32)
    set(dlls $<TARGET_RUNTIME_DLLS:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E $<IF:$<BOOL:${dlls}>,copy_if_different,true> ${dlls} $<TARGET_FILE_DIR:${target}>
      COMMAND_EXPAND_LISTS)
  endif()
endfunction()
