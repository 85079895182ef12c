# The wagemill command, run as a user runs it, on good and broken files of both vocabularies;
# exit status and output compared exactly with testdata/check/expected/.
set(cli_data ${CMAKE_CURRENT_SOURCE_DIR}/testdata/check)
function(wagemill_cli_case name status)
  add_test(NAME WagemillCli.${name}
    COMMAND sh ${cli_data}/cli_case.sh ${status} expected/${name}.txt $<TARGET_FILE:wagemill_cli>
            ${ARGN})
endfunction()

foreach(v w2 payroll)
  wagemill_cli_case(CheckGood_${v} 0 check ${v}_good.xml)
  foreach(broken missing_child facet number boolean_space wrong_namespace prefixed)
    wagemill_cli_case(CheckBroken_${v}_${broken} 1 check ${v}_${broken}.xml)
  endforeach()
  wagemill_cli_case(CheckNotWellFormed_${v} 2 check ${v}_not_well_formed.xml)
endforeach()
wagemill_cli_case(CheckMissingFile 2 check no_such_file.xml)
wagemill_cli_case(CheckDirectory 2 check expected)
wagemill_cli_case(CheckAgainstOtherVocabulary 1 check --as payroll w2_good.xml)
wagemill_cli_case(CheckAgainstItsOwnVocabulary 0 check --as w2batch w2_good.xml)
wagemill_cli_case(CheckAgainstUnknownVocabulary 2 check --as w2 w2_good.xml)
wagemill_cli_case(CheckManyInParallel 2 check -j 4 w2_good.xml w2_facet.xml no_such_file.xml
  payroll_good.xml payroll_number.xml w2_not_well_formed.xml)
wagemill_cli_case(CheckManyClean 0 check -j 2 w2_good.xml payroll_good.xml)
wagemill_cli_case(InfoW2Batch 0 info w2_good.xml)
wagemill_cli_case(InfoPayroll 0 info payroll_good.xml)
wagemill_cli_case(InfoMissingChild 1 info payroll_missing_child.xml)
wagemill_cli_case(InfoNotWellFormed 2 info w2_not_well_formed.xml)
wagemill_cli_case(InfoWithoutW3Form 1 info w2_no_w3form.xml)
# format helps a root of the right name written with a prefix, check any other root.
wagemill_cli_case(InfoPrefixedRoot 1 info w2_prefixed.xml)
wagemill_cli_case(InfoRootInOtherNamespace 1 info w2_root_other_namespace.xml)
wagemill_cli_case(FormatPrefixed 0 format w2_prefixed.xml --indent 4)
wagemill_cli_case(FormatTopLevelNodes 0 format w2_top_level.xml)
wagemill_cli_case(TransformText 0 transform w2_good.xml count_members.xsl)
wagemill_cli_case(TransformWholeDocument 0 transform w2_top_level.xml top_level.xsl)
wagemill_cli_case(TransformMissingStylesheet 2 transform w2_good.xml no_such.xsl)
wagemill_cli_case(Version 0 --version)
wagemill_cli_case(Help 0 --help)
foreach(command check info sample format transform)
  wagemill_cli_case(Help_${command} 0 ${command} --help)
endforeach()
wagemill_cli_case(NoArguments 2)
wagemill_cli_case(UnknownCommand 2 validate w2_good.xml)
wagemill_cli_case(UnknownOption 2 check --strict w2_good.xml)
wagemill_cli_case(BadJobs 2 check -j 0 w2_good.xml)
wagemill_cli_case(SampleWithoutOutput 2 sample w2batch --members 3)

add_test(NAME WagemillCli.SampleCheckFormatRead
  COMMAND sh ${cli_data}/cli_flow.sh $<TARGET_FILE:wagemill_cli>
          ${CMAKE_CURRENT_BINARY_DIR}/cli_flow)
add_test(NAME WagemillCli.StandardStreams
  COMMAND sh ${cli_data}/cli_streams.sh $<TARGET_FILE:wagemill_cli>
          ${CMAKE_CURRENT_BINARY_DIR}/cli_streams)
add_test(NAME WagemillCli.TransformOutputFiles
  COMMAND sh ${cli_data}/cli_transform_output.sh $<TARGET_FILE:wagemill_cli>
          ${CMAKE_CURRENT_BINARY_DIR}/cli_transform_output)
add_test(NAME WagemillCli.FormatStreamsAndRefuses
  COMMAND sh ${cli_data}/cli_format.sh $<TARGET_FILE:wagemill_cli>
          ${CMAKE_CURRENT_BINARY_DIR}/cli_format)
add_test(NAME WagemillCli.CheckManyProblems
  COMMAND sh ${cli_data}/cli_check_many.sh $<TARGET_FILE:wagemill_cli>
          ${CMAKE_CURRENT_BINARY_DIR}/cli_check_many)
