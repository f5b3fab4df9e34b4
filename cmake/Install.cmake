# What `cmake --install` puts where, relative to the prefix:
#
#   bin/panelsim (panelsim.exe)       the substitute host; not on the panel target
#   lib/panelsim/plugins/             the target's plug-ins (*.so or *.dll)
#   include/macro/                    the entry contract, the codes and the register map
#   share/doc/panel_sms_macros/       README.md and docs/*.md
#
# Components: panelsim, plugins, headers, doc. The panel target installs no
# panelsim; `make dist` installs plugins, headers and doc of the panel and
# PC targets into its archives.

if(NOT MACRO_TARGET STREQUAL "panel" AND TARGET panelsim)
  install(TARGETS panelsim RUNTIME DESTINATION bin COMPONENT panelsim)
endif()

# The headers a panel project needs to call the plug-ins and read their
# results: the entry contract and host vector, every code, flag bit and
# state, and the register addresses. The rest of runtime/include is the
# plug-ins' own code.
install(FILES
  ${CMAKE_SOURCE_DIR}/runtime/include/macro/abi.h
  ${CMAKE_SOURCE_DIR}/runtime/include/macro/codes.h
  ${CMAKE_SOURCE_DIR}/runtime/include/macro/registers.h
  ${CMAKE_SOURCE_DIR}/runtime/include/macro/chain_registers.h
  DESTINATION include/macro COMPONENT headers)

file(GLOB macro_docs ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${macro_docs}
  DESTINATION share/doc/${PROJECT_NAME} COMPONENT doc)
