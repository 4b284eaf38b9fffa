# libFuzzer target for the table file loader (T.dat in a memory store):
#   cmake --build build-fuzz --target table_file_fuzz
#   build-fuzz/fuzz/table_file_fuzz -max_total_time=300
add_executable(table_file_fuzz ${CMAKE_CURRENT_LIST_DIR}/table_file_fuzz.cpp)
target_link_libraries(table_file_fuzz PRIVATE frimtable)
target_compile_options(table_file_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(table_file_fuzz PRIVATE -fsanitize=fuzzer)
