# Warnings for the project's own targets (added after third-party code, so it keeps its own).
add_compile_options(-Wall -Wextra -Wpedantic)
if(SE_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
