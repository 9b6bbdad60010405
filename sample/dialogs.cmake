# The sample's colour chooser loader and Line Pattern dialog. Included from
# sample/CMakeLists.txt; the colour-chooser tests include it too when they are
# configured without the sample.
add_library(pex_sample_dialogs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ColorChooser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmLinePattern.cpp)
target_include_directories(pex_sample_dialogs PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(pex_sample_dialogs PUBLIC pex_gui pex_d3dx pex_dynlib pex_platform PRIVATE pex_options)
# The chooser library is loaded at run time, never linked; build it with the dialogs.
add_dependencies(pex_sample_dialogs colorsel)
