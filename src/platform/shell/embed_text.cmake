# cmake -DINPUT=<file> -DOUTPUT=<cpp> -DNAME=<symbol> -P embed_text.cmake: the file as a C++ string.
file(READ ${INPUT} text)
file(WRITE ${OUTPUT} "extern const char ${NAME}[];\nconst char ${NAME}[] = R\"tb_embedded(${text})tb_embedded\";\n")
