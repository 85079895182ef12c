"""Unit tests of the binding generator: its refusals, long names, --table, the descriptors and
the list of all vocabularies, and the lookup of clang-format.

Run from tools/: python3 -m unittest -v wagemill_gen_test
"""

import contextlib
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import wagemill_gen as gen

TOOLS = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(TOOLS, "wagemill_gen.py")

VOCABULARY = '<b:vocabulary name="T" cppNamespace="T" folder="t" rootElement="R"/>'
BUILTINS = ('<b:builtin type="xs:string" class="nexloS::CSchemaString" native="const char*"/>'
            '<b:builtin type="xs:decimal" class="nexloS::CSchemaDecimal" native="double"/>'
            '<b:builtin type="xs:long" class="nexloS::CSchemaLong"/>')
TARGET = ' targetNamespace="urn:t" elementFormDefault="qualified"'


def schema(body, vocabulary=VOCABULARY, target=TARGET):
    """A one-line schema around body."""
    return ('<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:t"'
            ' xmlns:b="http://www.wagemill.com/binding"%s><xs:annotation><xs:appinfo>%s%s'
            '</xs:appinfo></xs:annotation>%s</xs:schema>' % (target, vocabulary, BUILTINS, body))


def complex_type(content, name="C"):
    return '<xs:complexType name="%s">%s</xs:complexType>' % (name, content)


def sequence(*elements):
    return "<xs:sequence>%s</xs:sequence>" % "".join(elements)


def restriction(base, facets="", name="S"):
    return ('<xs:simpleType name="%s"><xs:restriction base="%s">%s</xs:restriction>'
            '</xs:simpleType>' % (name, base, facets))


def child_annotation(attrs):
    return "<xs:annotation><xs:appinfo><b:child %s/></xs:appinfo></xs:annotation>" % attrs


ROOT = '<xs:element name="R" type="t:C"/>'
STRING = '<xs:element name="E" type="xs:string"/>'

# Each refusal: what it is, the schema, the message the generator gives.
REFUSALS = [
    ("prefix bound twice", schema('<xs:element name="R" xmlns:t="urn:u" type="t:C"/>'),
     "prefix 't' is bound to two namespaces"),
    ("not a schema", "<schema/>", "the document element is not xs:schema"),
    ("not well-formed", "<a><b></a>", "mismatched tag: line 1"),
    ("undeclared prefix", schema('<xs:element name="R" type="u:C"/>'),
     "xs:element 'R': prefix 'u' of 'u:C' is not declared"),
    ("no targetNamespace", schema("", target=""), "the schema has no targetNamespace"),
    ("no b:vocabulary", schema("", vocabulary=""), "b:vocabulary is missing"),
    ("two b:vocabulary", schema("", vocabulary=VOCABULARY * 2),
     "xs:schema: more than one b:vocabulary"),
    ("b:vocabulary without folder",
     schema("", vocabulary='<b:vocabulary name="T" cppNamespace="T" rootElement="R"/>'),
     "b:vocabulary has no folder"),
    ("folder not snake case", schema("", vocabulary=VOCABULARY.replace('"t"', '"T-x"')),
     "folder 'T-x' is not lower_snake_case"),
    ("namespace a keyword",
     schema("", vocabulary=VOCABULARY.replace('cppNamespace="T"', 'cppNamespace="namespace"')),
     "b:vocabulary: 'namespace' is not usable as a C++ name"),
    ("name no C++ name", schema("", vocabulary=VOCABULARY.replace('name="T"', 'name="W-2"')),
     "b:vocabulary: 'W-2' is not usable as a C++ name"),
    ("command with a blank",
     schema("", vocabulary=VOCABULARY.replace("/>", ' command="w 2"/>')),
     "command 'w 2' is not lower case letters, digits and '-'"),
    ("b:builtin of no xs: type", schema("", vocabulary=VOCABULARY + '<b:builtin type="t:S"/>'),
     "b:builtin needs an xs: type and a class"),
    ("unknown top-level construct", schema('<xs:group name="G"/>'),
     "xs:schema: xs:group 'G' is not supported here"),
    ("untyped declaration", schema('<xs:element name="R"/>'),
     "xs:element 'R': a declaration without a named type is not supported"),
    ("builtin without b:builtin", schema(complex_type(sequence(
        '<xs:element name="E" type="xs:int"/>'))), "no b:builtin names the class of xs:int"),
    ("type of another namespace", schema('<xs:element name="R" xmlns:o="urn:o" type="o:C"/>'),
     "type 'o:C' is from another namespace"),
    ("undeclared type", schema(complex_type(sequence('<xs:element name="E" type="t:X"/>'))),
     "xs:element 'E': type 't:X' is not declared"),
    ("attribute of complex type", schema(complex_type('<xs:attribute name="A" type="t:C"/>')),
     "xs:attribute 'A': type 't:C' is not declared"),
    ("global element not the root", schema('<xs:element name="Q" type="t:C"/>'
                                           + complex_type("")),
     "xs:element 'Q': only the root element 'R' may be global"),
    ("simple root", schema('<xs:element name="R" type="xs:string"/>'),
     "the root element needs a complex type"),
    ("type named by a keyword", schema(complex_type("", name="class")),
     "xs:complexType: 'class' is not usable as a C++ name"),
    ("child named oddly",
     schema(complex_type(sequence('<xs:element name="a-b" type="xs:string"/>'))),
     "'a-b' is not usable as a C++ name"),
    ("stem a keyword", schema(complex_type(sequence(
        '<xs:element name="E" type="xs:string">%s</xs:element>'
        % child_annotation('stem="delete"')))),
     "xs:element 'E': 'delete' is not usable as a C++ name"),
    ("two b:child", schema(complex_type(sequence(
        '<xs:element name="E" type="xs:string"><xs:annotation><xs:appinfo><b:child stem="F"/>'
        '<b:child stem="G"/></xs:appinfo></xs:annotation></xs:element>'))),
     "xs:element 'E': more than one b:child"),
    ("value class of complex child", schema(complex_type(sequence(
        '<xs:element name="E" type="t:D">%s</xs:element>' % child_annotation('valueClass="X"')))
        + complex_type("", name="D")), "xs:element 'E': a complex child keeps its class"),
    ("qualified attribute", schema(complex_type(
        '<xs:attribute name="A" type="xs:string" form="qualified"/>')),
     "xs:attribute 'A': an attribute in a namespace (form or attributeFormDefault 'qualified')"
     " is not supported"),
    ("attributes qualified by default", schema(complex_type(
        '<xs:attribute name="A" type="xs:string"/>'),
        target=TARGET + ' attributeFormDefault="qualified"'),
     "xs:attribute 'A': an attribute in a namespace"),
    ("attribute use prohibited", schema(complex_type(
        '<xs:attribute name="A" type="xs:string" use="prohibited"/>')),
     "xs:attribute 'A': use='prohibited' is not supported"),
    ("two sequences", schema(complex_type(sequence(STRING) + sequence())),
     "xs:complexType 'C': more than one xs:sequence"),
    ("choice", schema(complex_type("<xs:choice/>")),
     "xs:complexType 'C': xs:choice is not supported here"),
    ("bounds on the sequence", schema(complex_type('<xs:sequence minOccurs="0"/>')),
     "xs:complexType 'C': occurrence bounds on xs:sequence"),
    ("element reference", schema(complex_type(sequence('<xs:element ref="t:R"/>'))),
     "xs:complexType 'C': element references are not supported"),
    ("minOccurs not a number", schema(complex_type(sequence(
        '<xs:element name="E" type="xs:string" minOccurs="x"/>'))),
     "xs:element 'E': minOccurs='x' is not supported"),
    ("maxOccurs 2", schema(complex_type(sequence(
        '<xs:element name="E" type="xs:string" maxOccurs="2"/>'))),
     "xs:element 'E': bounds other than 0 or 1 .. 1 or unbounded"),
    ("shared stem", schema(complex_type(sequence(
        '<xs:element name="E" type="xs:string">%s</xs:element>' % child_annotation('stem="A"'))
        + '<xs:attribute name="A" type="xs:string"/>')),
     "xs:complexType 'C': two children share an accessor stem"),
    ("accessor names that collide", schema(complex_type(sequence(
        '<xs:element name="E" type="xs:string"/>',
        '<xs:element name="ERange" type="xs:string"/>'))),
     "xs:complexType 'C': children E and ERange both give an accessor GetERange"),
    ("simple type without restriction", schema('<xs:simpleType name="S"/>'),
     "xs:simpleType 'S': only xs:restriction is supported"),
    ("list", schema('<xs:simpleType name="S"><xs:list itemType="xs:string"/></xs:simpleType>'),
     "xs:simpleType 'S': xs:list is not supported here"),
    ("complex base", schema(restriction("t:C") + complex_type("")),
     "xs:simpleType 'S': base 't:C' is not a simple type"),
    ("negative length", schema(restriction("xs:string", '<xs:length value="-1"/>')),
     "xs:simpleType 'S': bad or repeated length"),
    ("length past an int", schema(restriction("xs:string", '<xs:maxLength value="2147483648"/>')),
     "xs:simpleType 'S': bad or repeated maxLength"),
    ("repeated maxLength", schema(restriction(
        "xs:string", '<xs:maxLength value="1"/><xs:maxLength value="2"/>')),
     "bad or repeated maxLength"),
    ("two patterns", schema(restriction(
        "xs:string", '<xs:pattern value="a"/><xs:pattern value="b"/>')),
     "xs:simpleType 'S': more than one pattern"),
    ("enumeration values", schema(restriction("xs:string", '<xs:enumeration value="a"/>')),
     "enumeration values are not part of the binding; declare a plain restriction with"
     " b:enumeration"),
    ("unknown facet", schema(restriction("xs:decimal", '<xs:minInclusive value="0"/>')),
     "xs:simpleType 'S': facet xs:minInclusive is not supported"),
    ("circular restriction", schema(restriction("t:U") + restriction("t:S", name="U")),
     "circular restriction"),
    ("base without native class", schema(restriction("xs:long")),
     "xs:simpleType 'S': b:builtin of xs:long gives no native class"),
    ("fraction digits of a string", schema(restriction(
        "xs:string", '<xs:fractionDigits value="2"/>')),
     "xs:simpleType 'S': fractionDigits needs a decimal base"),
    ("class named like the umbrella header",
     schema(complex_type(""), vocabulary=VOCABULARY.replace('"t"', '"c"')),
     "a generated file is named like the umbrella header c.h"),
]


def run_main(args):
    """(exit code, stdout, stderr) of the generator's main() run in this process."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        code = gen.main(args)
    return code, out.getvalue(), err.getvalue()


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


class RefusalTest(unittest.TestCase):
    def test_each_refusal_names_its_construct_and_writes_nothing(self):
        for what, text, message in REFUSALS:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                path = write(tmp, "t.xsd", text)
                out = os.path.join(tmp, "out")
                code, _, err = run_main([path, "--out", out])
                self.assertEqual(code, 1)
                self.assertTrue(err.startswith("wagemill_gen.py: "), err)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(out))

    def test_an_unqualified_attribute_under_a_qualified_default_is_taken(self):
        text = schema(complex_type('<xs:attribute name="A" type="xs:string" form="unqualified"/>'),
                      target=TARGET + ' attributeFormDefault="qualified"')
        with tempfile.TemporaryDirectory() as tmp:
            code, out, err = run_main(["--table", write(tmp, "t.xsd", text)])
        self.assertEqual((code, err), (0, ""))
        self.assertIn("CC\tA\t-\t-\tCSchemaString\t0\t1\tattribute", out)

    def test_the_table_mode_refuses_alike(self):
        _, text, message = next(r for r in REFUSALS if r[0] == "two sequences")
        with tempfile.TemporaryDirectory() as tmp:
            code, out, err = run_main(["--table", write(tmp, "t.xsd", text)])
        self.assertEqual((code, out), (1, ""))
        self.assertIn(message, err)


TABLE_SCHEMA = schema(
    '<xs:element name="R" type="t:RType"/>'
    + complex_type(sequence(
        '<xs:element name="Code" type="t:CodeType"/>',
        '<xs:element name="Item" type="t:ItemType" minOccurs="0" maxOccurs="unbounded"/>',
        '<xs:element name="Flag" type="xs:string" minOccurs="0">%s</xs:element>'
        % child_annotation('stem="IsFlagged" valueClass="T::CCodeType"'))
        + '<xs:attribute name="Version" type="t:CodeType" use="required">%s</xs:attribute>'
        % child_annotation('valueClass="nexloS::CSchemaString"'), name="RType")
    + complex_type('<xs:attribute name="Id" type="xs:long"/>' + sequence(
        '<xs:element name="Note" type="xs:string" maxOccurs="unbounded"/>'),
        name="ItemType")
    + restriction("xs:string", name="CodeType"))

TABLE = """\
# type\telement\torder\tstem\tvalue_class\tmin\tmax\tnode
CRType\tVersion\t-\t-\tCSchemaString\t1\t1\tattribute
CRType\tCode\t1\t-\tCCodeType\t1\t1\telement
CRType\tItem\t2\t-\tCItemType\t0\tunbounded\telement
CRType\tFlag\t3\tIsFlagged\tCCodeType\t0\t1\telement
CItemType\tId\t-\t-\tCSchemaLong\t0\t1\tattribute
CItemType\tNote\t1\t-\tCSchemaString\t1\tunbounded\telement
"""


class TableTest(unittest.TestCase):
    def test_rows_follow_the_class_order_and_nothing_is_written(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = write(tmp, "t.xsd", TABLE_SCHEMA)
            run = subprocess.run([sys.executable, GENERATOR, "--table", path], cwd=tmp,
                                 capture_output=True, text=True, check=False)
            self.assertEqual(os.listdir(tmp), ["t.xsd"])
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(run.stdout, TABLE)


class SchemaTableTest(unittest.TestCase):
    """The rows of schema_table.def: a restricted type's facts come down its chain of bases, and
    a simple child says when its value class is not its type's."""

    def rows(self, body):
        with tempfile.TemporaryDirectory() as tmp:
            text = gen.generate(gen.parse(write(tmp, "t.xsd", schema(body))))["schema_table.def"]
        return [line for line in text.split("\n") if line.startswith("WAGEMILL_")]

    def test_restricted_rows_take_the_nearest_fraction_digits_and_any_pattern(self):
        body = (restriction("xs:decimal", '<xs:fractionDigits value="4"/>', name="A")
                + restriction("t:A", "", name="B")
                + restriction("t:B", '<xs:fractionDigits value="2"/>', name="D")
                + restriction("xs:string", '<xs:pattern value="[a-z]"/>', name="P")
                + restriction("t:P", '<xs:maxLength value="3"/>', name="Q"))
        self.assertEqual([r for r in self.rows(body) if r.startswith("WAGEMILL_RESTRICTED")], [
            'WAGEMILL_RESTRICTED(T::CA, "A", "xs:decimal", 4, false)',
            'WAGEMILL_RESTRICTED(T::CB, "B", "xs:decimal", 4, false)',
            'WAGEMILL_RESTRICTED(T::CD, "D", "xs:decimal", 2, false)',
            'WAGEMILL_RESTRICTED(T::CP, "P", "xs:string", -1, true)',
            'WAGEMILL_RESTRICTED(T::CQ, "Q", "xs:string", -1, true)'])

    def test_facet_rows_give_each_type_its_own_facets_and_base(self):
        body = (restriction("xs:string", '<xs:minLength value="2"/><xs:maxLength value="5"/>'
                            '<xs:pattern value="[a-z\\d&quot;]+"/>', name="P")
                + restriction("t:P", '<xs:length value="3"/>', name="Q")
                + restriction("xs:decimal", '<xs:fractionDigits value="2"/>', name="A"))
        self.assertEqual([r for r in self.rows(body) if r.startswith("WAGEMILL_FACETS")], [
            'WAGEMILL_FACETS("P", "xs:string", -1, 2, 5, -1, "[a-z\\\\d\\"]+")',
            'WAGEMILL_FACETS("Q", "P", 3, -1, -1, -1, nullptr)',
            'WAGEMILL_FACETS("A", "xs:decimal", -1, -1, -1, 2, nullptr)'])

    def test_child_rows_follow_the_class_order_with_their_value_class(self):
        body = ROOT + complex_type(
            sequence('<xs:element name="E" type="t:S" maxOccurs="unbounded">%s</xs:element>'
                     % child_annotation('valueClass="nexloS::CSchemaString"'),
                     '<xs:element name="F" type="t:S" minOccurs="0"/>')
            + '<xs:attribute name="A" type="xs:long"/>') + restriction("xs:string")
        self.assertEqual(self.rows(body)[-5:], [
            'WAGEMILL_COMPLEX(T::CC, "C")',
            'WAGEMILL_ATTRIBUTE(T::CC, A, A, nexloS::CSchemaLong, "xs:long", 0)',
            'WAGEMILL_SIMPLE_ELEMENT(T::CC, E, E, nexloS::CSchemaString, "S", 1, 2147483647,'
            ' true)',
            'WAGEMILL_SIMPLE_ELEMENT(T::CC, F, F, T::CS, "S", 0, 1, false)',
            "WAGEMILL_COMPLEX_END(T::CC)"])


class DescriptorTest(unittest.TestCase):
    """Each vocabulary's descriptor.def: its one row, with the command name the schema gives or
    its name in lower case, and what the file gives in its other two uses."""

    def descriptor(self, vocabulary):
        with tempfile.TemporaryDirectory() as tmp:
            voc = gen.parse(write(tmp, "t.xsd", schema("", vocabulary=vocabulary)))
        return gen.generate(voc)["descriptor.def"], voc

    def test_the_row_names_everything_the_library_iterates(self):
        cases = [
            ("command by default", VOCABULARY.replace('name="T"', 'name="TaxForm"'), "TaxForm",
             '"taxform"'),
            ("command given", VOCABULARY.replace("/>", ' command="tax-2"/>'), "T", '"tax-2"'),
        ]
        for what, vocabulary, name, command in cases:
            with self.subTest(what):
                text, voc = self.descriptor(vocabulary)
                rows = [line for line in text.split("\n") if line.startswith("WAGEMILL_DESCRIPTOR(")]
                self.assertEqual(rows, ['WAGEMILL_DESCRIPTOR(%s, T, "urn:t", "R", "t", "wagemill/t/t.h",'
                                        ' "%s", "wagemill/t/schema_table.def", %s)'
                                        % (name, voc.schema_rel, command)])

    def test_the_header_and_tables_modes(self):
        text, _ = self.descriptor(VOCABULARY)
        code = [line for line in text.split("\n") if line and not line.startswith("//")]
        self.assertEqual(code, [
            "#if defined(WAGEMILL_DESCRIPTOR_HEADER)", '#include "wagemill/t/t.h"', "#else",
            code[3], "#if defined(WAGEMILL_DESCRIPTOR_TABLES)",
            '#include "wagemill/t/schema_table.def"', "WAGEMILL_DESCRIPTOR_END(T)", "#endif",
            "#endif"])

    def test_it_is_installed_with_the_headers(self):
        with tempfile.TemporaryDirectory() as tmp:
            cmake = gen.generate(gen.parse(write(tmp, "t.xsd", schema(""))))["CMakeLists.txt"]
        self.assertRegex(cmake, r"wagemill_public_headers\([^)]*\bdescriptor\.def\b")


def list_schema(name, ns, folder, command=None):
    vocabulary = '<b:vocabulary name="%s" cppNamespace="%s" folder="%s" rootElement="R"%s/>' % (
        name, name.upper(), folder, ' command="%s"' % command if command else "")
    return schema("", vocabulary=vocabulary, target=' targetNamespace="%s"' % ns)


class ListTest(unittest.TestCase):
    """The list of all vocabularies: read from schemas/vocabularies.cmake in its order, refused
    when it and the folder disagree or two vocabularies would share a name, and written as the
    rows, the enumeration and the build's lists, all in that order."""

    def folder(self, tmp, listed, schemas):
        for name, text in schemas.items():
            write(tmp, name, text)
        write(tmp, "vocabularies.cmake",
              "# The schemas, in order.\nset(WAGEMILL_VOCABULARY_SCHEMAS %s)\n" % listed)

    def test_everything_follows_the_list_order(self):
        with tempfile.TemporaryDirectory() as tmp:
            self.folder(tmp, "Zeta.xsd\n  Alpha.xsd  # the second\n", {
                "Alpha.xsd": list_schema("Alpha", "urn:a", "alpha"),
                "Zeta.xsd": list_schema("Zeta", "urn:z", "zeta", "z")})
            paths = gen.read_list(tmp)
            self.assertEqual([os.path.basename(p) for p in paths], ["Zeta.xsd", "Alpha.xsd"])
            vocs = [gen.parse(p) for p in paths]
            files = gen.list_files(os.path.join(tmp, "vocabularies.cmake"), vocs)
        self.assertEqual(sorted(files), ["vocabularies.cmake", "vocabularies.def", "vocabularies.h"])
        self.assertEqual(re.findall(r"^#include \"(.*)\"$", files["vocabularies.def"], re.M),
                         ["wagemill/zeta/descriptor.def", "wagemill/alpha/descriptor.def"])
        self.assertEqual(re.findall(r"^ *(k\w+),", files["vocabularies.h"], re.M),
                         ["kAuto", "kZeta", "kAlpha"])
        self.assertEqual(re.findall(r"^set\((\w+) (.*)\)$", files["vocabularies.cmake"], re.M), [
            ("WAGEMILL_VOCABULARIES_FROM", "Zeta.xsd Alpha.xsd"),
            ("WAGEMILL_VOCABULARIES", "Zeta Alpha"),
            ("WAGEMILL_VOCABULARY_FOLDERS", "zeta alpha")])

    def test_refusals(self):
        a = list_schema("Alpha", "urn:a", "alpha")
        cases = [
            ("no list", None, {"Alpha.xsd": a}, "needs exactly one set(WAGEMILL_VOCABULARY_SCHEMAS"),
            ("an empty list", "", {"Alpha.xsd": a}, "WAGEMILL_VOCABULARY_SCHEMAS names no schema"),
            ("a schema named twice", "Alpha.xsd Alpha.xsd", {"Alpha.xsd": a},
             "Alpha.xsd is named twice"),
            ("a schema that is not there", "Alpha.xsd Beta.xsd", {"Alpha.xsd": a},
             "Beta.xsd does not exist"),
            ("a schema left out", "Alpha.xsd", {"Alpha.xsd": a, "Beta.xsd": a},
             "Beta.xsd is not named in WAGEMILL_VOCABULARY_SCHEMAS"),
            ("a name that is no file name", "Alpha.xsd ../x.xsd", {"Alpha.xsd": a},
             "'../x.xsd' is not the file name of a schema"),
            ("the same name", "Alpha.xsd Beta.xsd",
             {"Alpha.xsd": a, "Beta.xsd": list_schema("Alpha", "urn:b", "beta")},
             "have the same name 'Alpha'"),
            ("the same namespace", "Alpha.xsd Beta.xsd",
             {"Alpha.xsd": a, "Beta.xsd": list_schema("Beta", "urn:a", "beta")},
             "have the same namespace 'urn:a'"),
            ("the same folder", "Alpha.xsd Beta.xsd",
             {"Alpha.xsd": a, "Beta.xsd": list_schema("Beta", "urn:b", "alpha")},
             "have the same folder 'alpha'"),
            ("the same command", "Alpha.xsd Beta.xsd",
             {"Alpha.xsd": a, "Beta.xsd": list_schema("Beta", "urn:b", "beta", "alpha")},
             "have the same command 'alpha'"),
        ]
        for what, listed, schemas, message in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                self.folder(tmp, listed, schemas)
                if listed is None:
                    write(tmp, "vocabularies.cmake", "# set(WAGEMILL_VOCABULARY_SCHEMAS A.xsd)\n")
                with self.assertRaises(gen.SchemaError) as caught:
                    gen.check_distinct([gen.parse(p) for p in gen.read_list(tmp)])
                self.assertIn(message, str(caught.exception))


class ConstructorAndOrderTest(unittest.TestCase):
    """The constructor of the children that occur once exists only where no two of them share a
    class; the order table lists the element children in sequence order, attributes left out."""

    def generated(self, body):
        with tempfile.TemporaryDirectory() as tmp:
            return gen.generate(gen.parse(write(tmp, "t.xsd", schema(body))))

    def test_a_constructor_only_where_no_two_arguments_share_a_class(self):
        cases = [
            ("distinct classes", ['<xs:element name="A" type="xs:string"/>',
                                  '<xs:element name="B" type="xs:long"/>'],
             "CC(nexloS::CSchemaString vA, nexloS::CSchemaLong vB);"),
            ("two strings", ['<xs:element name="A" type="xs:string"/>',
                             '<xs:element name="B" type="xs:long"/>',
                             '<xs:element name="D" type="xs:string"/>'], None),
            ("a repeated string beside one string",
             ['<xs:element name="A" type="xs:string"/>',
              '<xs:element name="B" type="xs:string" maxOccurs="unbounded"/>'],
             "explicit CC(nexloS::CSchemaString vA);"),
        ]
        for what, elements, constructor in cases:
            with self.subTest(what):
                header = self.generated(ROOT + complex_type(sequence(*elements)))["c.h"]
                found = re.findall(r"^ *(?:explicit )?CC\(nexloS::CSchema.*;$", header, re.M)
                self.assertEqual(found, [constructor] if constructor else [], header)

    def test_the_order_table_lists_elements_in_sequence_order(self):
        body = ROOT + complex_type(
            sequence('<xs:element name="B" type="xs:string"/>',
                     '<xs:element name="A" type="t:D" maxOccurs="unbounded"/>',
                     '<xs:element name="L" type="xs:long" form="unqualified"/>')
            + '<xs:attribute name="V" type="xs:string"/>') + complex_type(
                sequence(STRING), name="D")
        source = self.generated(body)["c.cpp"]
        self.assertIn('{kNamespaceURI, "B", nullptr}, {kNamespaceURI, "A", &CD::SchemaOrder},'
                      ' {"", "L", nullptr},', source)
        self.assertIn("kOrder = {kEntries, 3};", source)
        self.assertNotIn('"V", nullptr', source)


class ReferenceCommentTest(unittest.TestCase):
    """The API reference documents every accessor on a line of its own that names the child's
    place in the sequence (or that it is an attribute), its name, its value class and its bounds,
    under a member group headed by the child."""

    def header(self):
        body = ROOT + complex_type(
            sequence('<xs:element name="A" type="xs:string"/>',
                     '<xs:element name="B" type="t:D" minOccurs="0" maxOccurs="unbounded"/>')
            + '<xs:attribute name="V" type="xs:long"/>') + complex_type(sequence(STRING), name="D")
        with tempfile.TemporaryDirectory() as tmp:
            return gen.generate(gen.parse(write(tmp, "t.xsd", schema(body))))["c.h"]

    def test_each_accessor_has_its_line(self):
        lines = self.header().split("\n")
        where = {"A": "#1 A, nexloS::CSchemaString, 1..1.",
                 "B": "#2 B, CD, 0..unbounded.",
                 "V": "attribute V, nexloS::CSchemaLong, 0..1."}
        seen = {x: 0 for x in where}
        for i, line in enumerate(lines):
            name = re.search(r"\b(?:Get|Has|Add|Insert|Replace|Remove|Find)([ABV])"
                             r"(?:MinCount|MaxCount|Count|At|Range)?\(", line)
            if not name or line.lstrip().startswith("//"):
                continue
            x = name.group(1)
            before = lines[i - 1] if not lines[i - 1].startswith("template") else lines[i - 2]
            with self.subTest(line.strip()):
                self.assertTrue(before.startswith("/// ") and before.endswith(": " + where[x]),
                                before)
            seen[x] += 1
        # The eleven accessors, the five reading ones and, for a child at most once, FindX;
        # a complex child's three that take a temporary.
        self.assertEqual(seen, {"A": 17, "B": 19, "V": 17})

    def test_each_child_heads_a_group(self):
        header = self.header()
        for x in "ABV":
            with self.subTest(x):
                self.assertRegex(header, r"/// @name [^\n]*\b%s\b[^\n]*\n//@\{\n" % x)
        self.assertEqual(header.count("@{"), header.count("@}"))


FAKE_CLANG_FORMAT = "#!/bin/sh\necho 'Debian clang-format version %s'\n"


class FormatterLookupTest(unittest.TestCase):
    # What is on PATH (name: version it reports), the --clang-format choice, what is taken.
    PICKS = [
        ({"clang-format-14": "14.0.6", "clang-format": "15.0.7"}, None, "clang-format-14"),
        ({"clang-format": "14.0.6"}, None, "clang-format"),
        ({"clang-format-14": "13.0.1", "clang-format": "14.0.0"}, None, "clang-format"),
        ({"clang-format": "15.0.7", "cf": "14.0.6"}, "cf", "cf"),
    ]
    # The same, with what the error says was found.
    FAILURES = [
        ({"clang-format": "15.0.7"}, None, "found %s/clang-format (version 15)"),
        ({}, None, "found none of clang-format-14 or clang-format on PATH"),
        ({"clang-format": "14.0.6", "cf": "16.0.0"}, "cf", "found %s/cf (version 16)"),
    ]

    def fake_path(self, tmp, versions):
        for name, version in versions.items():
            path = write(tmp, name, FAKE_CLANG_FORMAT % version)
            os.chmod(path, 0o755)
        return mock.patch.dict(os.environ, {"PATH": tmp})

    def test_only_version_14_is_taken(self):
        for versions, explicit, expected in self.PICKS:
            with self.subTest(versions=versions, explicit=explicit), \
                    tempfile.TemporaryDirectory() as tmp, self.fake_path(tmp, versions):
                self.assertEqual(gen.find_clang_format(explicit), os.path.join(tmp, expected))

    def test_another_version_is_named_in_the_error(self):
        for versions, explicit, expected in self.FAILURES:
            with self.subTest(versions=versions, explicit=explicit), \
                    tempfile.TemporaryDirectory() as tmp, self.fake_path(tmp, versions):
                with self.assertRaises(gen.FormatError) as caught:
                    gen.find_clang_format(explicit)
                message = str(caught.exception)
                self.assertIn("clang-format 14 is needed", message)
                self.assertIn(expected.replace("%s", tmp), message)

    def test_generation_without_it_fails_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as tmp, self.fake_path(tmp, {"clang-format": "15.0.7"}):
            out = os.path.join(tmp, "out")
            code, _, err = run_main([write(tmp, "t.xsd", TABLE_SCHEMA), "--out", out])
            self.assertFalse(os.path.exists(out))
        self.assertEqual(code, 1)
        self.assertIn("clang-format 14 is needed to lay out the generated C++", err)


RESTRICTED = "Withholding" + "R" * 23 + "CodeType"        # 42 characters
DECIMAL = "Withholding" + "D" * 23 + "RateType"           # 42 characters
ITEM = "Corrected" + "E" * 17 + "Type"                    # 30 characters
CHILD = "AdjustmentsToPriorQuarter" + "C" * 20            # 45 characters
OWNER = "StatementsOfEmployerContributions" + "Q" * 23 + "Type"  # 60 characters

LONG_SCHEMA = schema(
    complex_type('<xs:attribute name="%sKey" type="t:%s"/>' % (CHILD, RESTRICTED) + sequence(
        '<xs:element name="%s" type="t:%s" minOccurs="0" maxOccurs="unbounded"/>' % (CHILD, ITEM),
        '<xs:element name="%sLine" type="t:%s" maxOccurs="unbounded"/>' % (CHILD, RESTRICTED)),
        name=OWNER)
    + complex_type(sequence('<xs:element name="%sRate" type="t:%s"/>' % (CHILD, DECIMAL)),
                   name=ITEM)
    + restriction("xs:string", '<xs:length value="8"/><xs:minLength value="6"/>'
                  '<xs:maxLength value="10"/><xs:pattern value="[A-Z]{4}\\d{4}"/>', RESTRICTED)
    + restriction("xs:decimal", '<xs:fractionDigits value="4"/>', DECIMAL))


def squeezed(text):
    """text without layout: string literals split across lines joined, whitespace dropped."""
    return re.sub(r"\s+", "", re.sub(r'"\n\s*"', "", text))


def clang_format():
    """The clang-format 14 that ctest names or that is on PATH, or None."""
    try:
        return gen.find_clang_format(os.environ.get("WAGEMILL_CLANG_FORMAT") or None)
    except gen.FormatError:
        return None


@unittest.skipIf(clang_format() is None, "needs clang-format 14")
class LongNameTest(unittest.TestCase):
    """Names too long for any line once qualified, which the generator used to refuse."""

    @classmethod
    def setUpClass(cls):
        cls.exe = clang_format()
        cls.tmp = tempfile.TemporaryDirectory()
        out = os.path.join(cls.tmp.name, "out")
        cls.result = run_main([write(cls.tmp.name, "t.xsd", LONG_SCHEMA), "--out", out,
                               "--clang-format", cls.exe])
        cls.folder = os.path.join(out, "t")
        cls.files = {}
        for name in sorted(os.listdir(cls.folder)) if os.path.isdir(cls.folder) else []:
            with open(os.path.join(cls.folder, name), encoding="utf-8") as f:
                cls.files[name] = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def code(self, name):
        return squeezed(self.files[gen.snake(name) + ".h"] + self.files[gen.snake(name) + ".cpp"])

    def test_they_generate(self):
        self.assertEqual(self.result[0], 0, self.result[2])
        self.assertEqual(sorted(self.files), sorted(
            [gen.snake(OWNER) + ".h", gen.snake(OWNER) + ".cpp", gen.snake(ITEM) + ".h",
             gen.snake(ITEM) + ".cpp", "restricted_types.h", "restricted_types.cpp",
             "constants.h", "t.h", "schema_table.def", "descriptor.def", "CMakeLists.txt"]))

    def test_accessors_keep_their_text(self):
        owner = "C" + OWNER
        expected = [
            "void Insert%sAt(C%s& rNode, int nIndex);" % (CHILD, ITEM),
            "C%s %s::Get%sAt(int nIndex) { return C%s(*this, GetChildAt(kChild%s, nIndex)); }"
            % (ITEM, owner, CHILD, ITEM, CHILD),
            "C%s %s::Get%sLineAt(int nIndex) { return C%s(GetChildTextAt(kChild%sLine, nIndex)); }"
            % (RESTRICTED, owner, CHILD, RESTRICTED, CHILD),
            "void %s::Remove%sKey() { while (HasChild(kChild%sKey) &&"
            " RemoveChildAt(kChild%sKey, 0)) {} }" % (owner, CHILD, CHILD, CHILD),
            # Each child's key is made once, with its full name.
            'const nexloS::CChildKey kChild%s(nexloS::CNode::Element, kNamespaceURI, "%s");'
            % (CHILD, CHILD),
            "%s::%s(const %s& rOther) : nexloS::CNode(rOther) {}" % (owner, owner, owner),
        ]
        for text in expected:
            with self.subTest(text):
                self.assertIn(squeezed(text), self.code(OWNER))

    def test_restricted_types_keep_every_facet_and_message(self):
        code = squeezed(self.files["restricted_types.h"] + self.files["restricted_types.cpp"])
        cls = "C" + RESTRICTED
        expected = [
            "int %s::GetLength() { return 8; }" % cls,
            "int %s::GetMinLength() { return 6; }" % cls,
            "int %s::GetMaxLength() { return 10; }" % cls,
            'nexloS::CString %s::GetPattern() { return "[A-Z]{4}\\\\d{4}"; }' % cls,
            'ThrowValidationError("VALIDATION ERROR: %s value length %%zu != length %%d'
            ' (counted in characters).\\n",'
            " nLength, GetLength());" % cls,
            'ThrowValidationError("VALIDATION ERROR: %s value length %%zu > max length %%d'
            ' (counted in characters).\\n",'
            " nLength, GetMaxLength());" % cls,
            "C{0}::C{0}(double value) : nexloS::CSchemaDecimal(value) {{ m_nFractionDigits = 4;"
            " }}".format(DECIMAL),
            # Exact amounts in units of the facet's last digit, beside the base's own call.
            "using nexloS::CSchemaDecimal::GetMinorUnits;",
            "std::int64_t C{0}::GetMinorUnits() const {{ return GetMinorUnits(4); }}".format(
                DECIMAL),
            "C{0} C{0}::FromMinorUnits(std::int64_t nMinorUnits) {{ C{0} value(0.0);"
            " value.AssignMinorUnits(nMinorUnits, 4); return value; }}".format(DECIMAL),
        ]
        for text in expected:
            with self.subTest(text):
                self.assertIn(squeezed(text), code)

    def test_output_is_clang_format_clean(self):
        style = "--style=file:" + os.path.join(gen.REPO, ".clang-format")
        code = [os.path.join(self.folder, n) for n in self.files if n.endswith((".h", ".cpp"))]
        run = subprocess.run([self.exe, style, "--dry-run", "-Werror"] + code,
                             capture_output=True, text=True, check=False)
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_cmake_lists_name_every_file(self):
        calls = self.files["CMakeLists.txt"].split("\n", 2)[2]
        words = re.sub(r"[()]", " ", calls).split()
        listed = [w for w in words if w.endswith((".h", ".cpp"))]
        self.assertEqual(sorted(listed), sorted(n for n in self.files if n.endswith((".h", ".cpp"))))


if __name__ == "__main__":
    unittest.main()
