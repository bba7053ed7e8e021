# Fails unless the document DOC quotes every file in FILES (a ;-list) verbatim,
# so the examples that readers copy are the ones the tests run.
file(READ ${DOC} doc)
foreach(path IN LISTS FILES)
  file(READ ${path} text)
  string(FIND "${doc}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${DOC} does not quote ${path} as it stands")
  endif()
endforeach()
message(STATUS "${DOC} quotes ${FILES}")
