# Run by CPack on the staged tree before it packs it: every file and folder
# gets the commit's time and the same permissions, so that two packagings of
# one commit give the same bytes whenever and wherever they ran.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  set(epoch ${CPACK_ZELKCRYPT_SOURCE_DATE_EPOCH})
endif()
execute_process(
  COMMAND chmod -R u+rwX,go-w,go+rX ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch -h -d @${epoch} {} +
  COMMAND_ERROR_IS_FATAL ANY)
