# cmake -DREADME= -DEXAMPLE= -P readme_example.cmake
# The README's C++ example is the example source, byte for byte.
file(READ ${README} readme)
file(READ ${EXAMPLE} example)
string(REGEX REPLACE "\n+$" "" example "${example}")
string(FIND "${readme}" "```cpp\n${example}\n```\n" at)
if(at LESS 0)
  message(FATAL_ERROR "the C++ example in ${README} is not ${EXAMPLE}")
endif()
