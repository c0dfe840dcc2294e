# Given as CMAKE_TOOLCHAIN_FILE, makes a configure behave as on a machine
# without the test packages: GoogleTest and Google Benchmark are not found.
set(CMAKE_DISABLE_FIND_PACKAGE_GTest TRUE)
set(CMAKE_DISABLE_FIND_PACKAGE_benchmark TRUE)
