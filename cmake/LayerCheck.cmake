# The layer table of docs/ARCHITECTURE.md, checked over the source tree (`layers`) and, on
# fixture trees, shown to fail on a wrong include (`layers_check`).
add_test(NAME layers COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-layers ${PROJECT_SOURCE_DIR})
add_test(NAME layers_check COMMAND ${PROJECT_SOURCE_DIR}/tests/layers/check-layers-test
                                   ${PROJECT_SOURCE_DIR}/scripts/check-layers)
