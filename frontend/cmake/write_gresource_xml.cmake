# Writes the GResource description listing every file of the built front-end
# (DIST) under the prefix /dazeruvuv/frontend. Run with cmake -P.
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(body "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/dazeruvuv/frontend\">\n")
foreach(f IN LISTS files)
  string(REPLACE "&" "&amp;" f_xml "${f}")
  string(REPLACE "<" "&lt;" f_xml "${f_xml}")
  string(APPEND body "    <file>${f_xml}</file>\n")
endforeach()
string(APPEND body "  </gresource>\n</gresources>\n")
file(WRITE ${XML} "${body}")
