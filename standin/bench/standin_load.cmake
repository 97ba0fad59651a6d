# The stand-in's loopback load test (bench/standin_load.cpp), built on demand with the other benchmarks.
add_executable(velmora_bench_standin EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/standin_load.cpp)
target_link_libraries(velmora_bench_standin PRIVATE velmora_standin_testing velmora_boost velmora_warnings)
add_dependencies(velmora_benchmarks velmora_bench_standin)
