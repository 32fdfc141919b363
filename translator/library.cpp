// The shared library is made of the subsystem archives; see CMakeLists.txt.
