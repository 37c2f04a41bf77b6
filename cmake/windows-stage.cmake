# Copies the installed files from BIN into STAGE without their debugging information and symbol tables (the exports stay) (the
# build keeps it for debugging under Wine; the installer needs none of it).
#   cmake -DBIN=... -DSTAGE=... -DSTRIP=... -DFILES=a,b,... -P windows-stage.cmake
file(REMOVE_RECURSE ${STAGE})
string(REPLACE "," ";" files "${FILES}")
foreach(f ${files})
  get_filename_component(folder ${f} DIRECTORY)
  file(MAKE_DIRECTORY ${STAGE}/${folder})
  execute_process(COMMAND ${STRIP} --strip-all -o ${STAGE}/${f} ${BIN}/${f}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot stage ${f}")
  endif()
endforeach()
