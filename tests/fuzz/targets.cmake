# The fuzz targets, in one place. Each target is tests/fuzz/<name>.cpp built
# with the project sources listed for it (globs, relative to the source tree).
set(QOR_FUZZ_TARGETS fuzz_records fuzz_containers fuzz_build_protocol fuzz_install_files fuzz_asset_scope)
set(QOR_FUZZ_SOURCES_fuzz_records src/records/json_value.cpp src/records/record_reader.cpp
    src/records/records.cpp src/platform/text.cpp)
set(QOR_FUZZ_SOURCES_fuzz_containers src/check/container.cpp src/check/title_ids.cpp src/platform/text.cpp
    src/platform/files.cpp)
set(QOR_FUZZ_SOURCES_fuzz_build_protocol src/buildrun/protocol.cpp src/buildrun/build_events.cpp src/buildrun/build_log.cpp
    src/buildrun/line_reader.cpp src/platform/text.cpp src/platform/files.cpp)
set(QOR_FUZZ_SOURCES_fuzz_install_files src/state/icon_file.cpp src/state/ini_lines.cpp src/platform/text.cpp)
set(QOR_FUZZ_SOURCES_fuzz_asset_scope src/shell/asset_scope.cpp)
