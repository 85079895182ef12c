# The vocabularies the library is built with: their schemas, in this folder, in the order of
# nexloS::check::Vocabulary, whose enumerators hosts hold by value. A new vocabulary goes last.
# tools/wagemill_gen.py writes the list of all vocabularies from this one (src/wagemill/
# vocabularies.def and vocabularies.cmake), which the build and the code iterate.
set(WAGEMILL_VOCABULARY_SCHEMAS W2Batch.xsd PayrollFormInfo.xsd)
