# One sanitizer family per build directory; scripts/checks/sanitizers.sh builds each in a tree of its own.
if(TUNELET_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Bounds-checked standard containers: an out-of-range operator[] aborts instead of reading on.
  add_compile_definitions(_GLIBCXX_ASSERTIONS TUNELET_SANITIZER_BUILD=1)
elseif(TUNELET_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(TUNELET_SANITIZER_BUILD=1)
elseif(NOT TUNELET_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TUNELET_SANITIZE must be empty, 'address' or 'thread'")
endif()
