# The BLOB information file loader; included from fuzz/CMakeLists.txt.
#   cmake --build build-fuzz --target blob_info_fuzz
#   build-fuzz/fuzz/blob_info_fuzz -max_total_time=300 -max_len=4096 CORPUS_DIR
add_executable(blob_info_fuzz ${CMAKE_CURRENT_LIST_DIR}/blob_info_fuzz.cpp)
target_link_libraries(blob_info_fuzz PRIVATE frimtable)
target_compile_options(blob_info_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(blob_info_fuzz PRIVATE -fsanitize=fuzzer)
