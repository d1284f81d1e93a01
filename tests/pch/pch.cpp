// The unit the test programs' precompiled headers are made with (see
// CMakeLists.txt beside it); it has no code of its own.
