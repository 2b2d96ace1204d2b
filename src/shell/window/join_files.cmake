# cmake -DOUTPUT=<file> -DINPUTS=<a|b|...> -P join_files.cmake: OUTPUT holds
# the inputs' bytes one after another.
string(REPLACE "|" ";" inputs "${INPUTS}")
file(WRITE ${OUTPUT}.part "")
foreach(input IN LISTS inputs)
  file(READ ${input} text)
  file(APPEND ${OUTPUT}.part "${text}")
endforeach()
file(RENAME ${OUTPUT}.part ${OUTPUT})
