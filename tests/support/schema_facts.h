// Test helpers that read the vocabularies' XSD files with libxml2 itself, independently of the
// generator, so that generated classes can be checked against the schema they came from, and
// that validate saved documents with libxml2's schema validator.
#ifndef WAGEMILL_TESTS_SCHEMA_FACTS_H_
#define WAGEMILL_TESTS_SCHEMA_FACTS_H_

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string>
#include <vector>

namespace wagemill_test {

inline std::string SchemaPath(const std::string& name) {
  return std::string(WAGEMILL_SOURCE_DIR) + "/schemas/" + name;
}

// The XPath results over one schema file, with the prefix xs bound to XML Schema.
class SchemaFacts {
 public:
  explicit SchemaFacts(const std::string& path)
      : m_doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc) {}
  bool Loaded() const { return m_doc != nullptr; }

  // The string value of the expression ("" when it selects nothing).
  std::string String(const std::string& expression) const {
    const auto values = Strings("string(" + expression + ")");
    return values.empty() ? std::string() : values[0];
  }
  // The string values of the nodes the expression selects, in document order.
  std::vector<std::string> Strings(const std::string& expression) const {
    std::vector<std::string> values;
    if (!m_doc) return values;
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(
        xmlXPathNewContext(m_doc.get()), xmlXPathFreeContext);
    xmlXPathRegisterNs(context.get(), reinterpret_cast<const xmlChar*>("xs"),
                       reinterpret_cast<const xmlChar*>("http://www.w3.org/2001/XMLSchema"));
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()),
        xmlXPathFreeObject);
    if (!result) return values;
    if (result->type == XPATH_STRING) {
      values.emplace_back(reinterpret_cast<const char*>(result->stringval));
    } else if (result->type == XPATH_NODESET && result->nodesetval) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlChar* text = xmlXPathCastNodeToString(result->nodesetval->nodeTab[i]);
        values.emplace_back(reinterpret_cast<const char*>(text));
        xmlFree(text);
      }
    }
    return values;
  }

 private:
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> m_doc;
};

inline void CollectError(void* sink, xmlErrorPtr error) {
  if (error && error->message) static_cast<std::string*>(sink)->append(error->message);
}

// "" when the schema compiles in libxml2's schema parser, else its messages.
inline std::string SchemaErrors(const std::string& schema_path) {
  std::string errors;
  std::unique_ptr<xmlSchemaParserCtxt, void (*)(xmlSchemaParserCtxtPtr)> parser(
      xmlSchemaNewParserCtxt(schema_path.c_str()), xmlSchemaFreeParserCtxt);
  xmlSchemaSetParserStructuredErrors(parser.get(), CollectError, &errors);
  std::unique_ptr<xmlSchema, void (*)(xmlSchemaPtr)> schema(xmlSchemaParse(parser.get()),
                                                            xmlSchemaFree);
  if (!schema && errors.empty()) errors = "the schema does not compile";
  return errors;
}

// "" when the file is valid against the schema, else libxml2's messages (or why it could not
// check).
inline std::string ValidateFile(const std::string& schema_path, const std::string& file_path) {
  std::string errors;
  std::unique_ptr<xmlSchemaParserCtxt, void (*)(xmlSchemaParserCtxtPtr)> parser(
      xmlSchemaNewParserCtxt(schema_path.c_str()), xmlSchemaFreeParserCtxt);
  xmlSchemaSetParserStructuredErrors(parser.get(), CollectError, &errors);
  std::unique_ptr<xmlSchema, void (*)(xmlSchemaPtr)> schema(xmlSchemaParse(parser.get()),
                                                            xmlSchemaFree);
  if (!schema) return "the schema does not compile: " + errors;
  std::unique_ptr<xmlSchemaValidCtxt, void (*)(xmlSchemaValidCtxtPtr)> validator(
      xmlSchemaNewValidCtxt(schema.get()), xmlSchemaFreeValidCtxt);
  xmlSchemaSetValidStructuredErrors(validator.get(), CollectError, &errors);
  const int rc = xmlSchemaValidateFile(validator.get(), file_path.c_str(), XML_PARSE_NONET);
  if (rc != 0 && errors.empty()) errors = "validation failed with code " + std::to_string(rc);
  return errors;
}

}  // namespace wagemill_test

#endif  // WAGEMILL_TESTS_SCHEMA_FACTS_H_
