# The groups in which the sanitizer builds compile the test runner's files: the files of a group
# are compiled as one source (a unity build, UNITY_BUILD_MODE GROUP), so that the headers every
# test file includes (GoogleTest, Qt) are read, and their inline code instrumented, once a group
# instead of once a file. The ASan build's runner takes 42 % less processor time so (739 s against
# 1277 s). The build for use (build/) compiles every file on its own as ever, so each still
# compiles as written.
#
# The files of one group share a translation unit, so they must not define the same name in
# their unnamed namespaces (kCli, cli(), Window, ...): a file that is not listed is compiled on
# its own, and a file that comes to clash with another of its group (a redefinition in the
# ASan build) moves to a group without that name, or out of the list.
function(tesselon_test_group group)
  foreach(file IN LISTS ARGN)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${file} TARGET_DIRECTORY tesselon_tests
                                PROPERTIES UNITY_GROUP tests_${group})
  endforeach()
endfunction()

tesselon_test_group(01
  app/form1_stop_test.cpp
  cli/split_recovery_test.cpp
  plugins/description_fields_test.cpp
  tests/chain_fixture.cpp
  tests/crash_test.cpp
  tests/par2_folder.cpp
  tests/planted_link_test.cpp)
tesselon_test_group(02
  app/window_catalogue_test.cpp
  cli/repair_command_test.cpp
  join/renamed_pieces_test.cpp
  plugins/catalogue_test.cpp
  split/stream_split_test.cpp
  tests/found_faults_test.cpp
  words/ja_catalogue_test.cpp)
tesselon_test_group(03
  platform/failure_test.cpp
  plugins/placeholders_test.cpp
  recovery/par2_interop_test.cpp
  split/restore_script_durability_test.cpp
  tests/forced_fault_join_test.cpp
  tests/repair_on_the_way_test.cpp)
tesselon_test_group(04
  app/form1_look_test.cpp
  cli/join_command_test.cpp
  cli/progress_line.cpp
  join/crafted_chain_test.cpp
  platform/posix/file_services_posix_test.cpp
  split/chained_form_test.cpp)
tesselon_test_group(05
  app/form1_tanjun_test.cpp
  cli/progress_line_test.cpp
  plugins/tooltip_test.cpp
  recovery/par2_packets_test.cpp
  tests/damaged_chain_test.cpp
  tests/fault_sweep.cpp)
tesselon_test_group(06
  app/main_test.cpp
  chain/chain_names_test.cpp
  cli/cli_test.cpp
  platform/commit_journal_test.cpp
  recovery/par2_writer_test.cpp
  tests/exfat_names_test.cpp)
tesselon_test_group(07
  join/chain_joiner_test.cpp
  platform/file_services_test.cpp
  platform/run_files_test.cpp
  split/piece_naming_test.cpp
  tests/folder_snapshot.cpp
  tests/stdin_crash_test.cpp)
tesselon_test_group(08
  cli/split_stdin_test.cpp
  recovery/gf16_test.cpp
  recovery/reed_solomon_test.cpp
  split/split_run_folder_test.cpp
  split/split_run_test.cpp
  tests/foreign_checksums_test.cpp)
tesselon_test_group(09
  cli/cli_limits_test.cpp
  join/chain_checksums_test.cpp
  staging/copy_queue_test.cpp
  split/piece_limits_test.cpp
  split/restore_scripts_test.cpp
  split/split_run_source_test.cpp)
tesselon_test_group(10
  app/form1_navigation_test.cpp
  app/form1_plugins_test.cpp
  app/lists_test.cpp
  cli/cli_language_test.cpp
  staging/staged_files_test.cpp
  tests/test_main.cpp)
tesselon_test_group(11
  app/form1_startup_test.cpp
  app/services/process_start_test.cpp
  tests/chain_reading.cpp
  tests/flush_order.cpp
  tests/side_by_side_fs_test.cpp
  tests/temp_folder.cpp)
tesselon_test_group(12
  app/form1_split_test.cpp
  join/first_piece_test.cpp
  plugins/launch_test.cpp
  tests/fault_runs.cpp
  tests/full_disk_test.cpp
  words/mo_catalogue_test.cpp)
tesselon_test_group(13
  cli/resplit_test.cpp
  cli/split_command_test.cpp
  split/self_restoring_form_test.cpp
  tests/flush_order_test.cpp
  tests/forced_fault_test.cpp
  tests/temp_folder_test.cpp)
tesselon_test_group(14
  app/window_language_test.cpp
  cli/join_renamed_test.cpp
  platform/codepage_test.cpp
  platform/open_file_test.cpp
  recovery/par2_set_test.cpp
  tests/mounted_fs.cpp)
tesselon_test_group(15
  app/path_helpers_test.cpp
  integrity/checksum_file_test.cpp
  join/chain_reader_test.cpp
  split/checksum_naming_test.cpp
  tests/repair_damage.cpp
  tests/user_files_test.cpp)
tesselon_test_group(16
  app/form1_font_test.cpp
  chain/chain_header_test.cpp
  cli/split_file_size_recovery_test.cpp
  integrity/sha256_test.cpp
  packaging/packaging_test.cpp
  platform/wildcard_test.cpp)
tesselon_test_group(17
  cli/split_names_test.cpp
  split/size_text_test.cpp
  tests/child_process.cpp
  tests/refused_flush_test.cpp
  words/failure_words_test.cpp
  words/translation_test.cpp)
tesselon_test_group(18
  join/chain_recovery_test.cpp
  recovery/par2_repair_test.cpp
  split/split_words_test.cpp
  tests/po_file.cpp
  words/plural_rule_test.cpp
  words/untranslated_text_test.cpp)
