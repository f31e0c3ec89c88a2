// Compiled only so that the test executables' precompiled headers
// (unit_test_headers in CMakeLists.txt) have a target to be built with.
