# Warnings and float rules shared by every target of the project.
add_library(quillmere_options INTERFACE)
add_library(quillmere::options ALIAS quillmere_options)
target_compile_options(quillmere_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  # Results and errors are [[nodiscard]]; one dropped on the floor is a lost failure.
  -Werror=unused-result
  # Float results must be the same bit for bit wherever constants are given.
  -ffp-contract=off)
target_include_directories(quillmere_options INTERFACE ${PROJECT_SOURCE_DIR})
