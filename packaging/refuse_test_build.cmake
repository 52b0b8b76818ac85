# Run by CPack before it packs a build that carries the tests' hooks: such a program
# lets any local process drive its window, so it is never shipped.
message(FATAL_ERROR "this build carries the test hooks (TARN_TEST_HOOKS=ON); packages are made from the release build: make deb")
