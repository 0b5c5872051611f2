// Empty: the target exists to build the test executables' precompiled header (see CMakeLists.txt).
