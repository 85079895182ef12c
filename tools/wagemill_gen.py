#!/usr/bin/env python3
"""Wagemill binding generator: C++ classes from a vocabulary's XML Schema.

Run from anywhere; paths are resolved against the current directory:

  python3 tools/wagemill_gen.py                      every vocabulary, and the list of them all
  python3 tools/wagemill_gen.py SCHEMA... [--out DIR]
  python3 tools/wagemill_gen.py --table SCHEMA       what the generator reads, as a table

Each schema is written into DIR/<folder>/, <folder> coming from the schema's b:vocabulary
annotation. Without --out, DIR is src/wagemill for the schemas in schemas/ and
<schema's folder>/wagemill for any other schema (the generator's golden test). Files that are
unchanged are not touched; files of an earlier run that carry the generator's banner and are
no longer produced are removed. Hand-written files in the folder are left alone.

Without SCHEMA, the schemas are those schemas/vocabularies.cmake names, in its order (every
schema of schemas/ must be named there), and DIR also receives the list of all vocabularies:
vocabularies.def (each vocabulary's descriptor, one row each, in that order), vocabularies.h
(nexloS::check::Vocabulary, an enumerator per row) and vocabularies.cmake (the names and
folders the build iterates). Two vocabularies of the list may share no name, C++ namespace,
namespace, folder or command name.

For each schema the output is: a class per named complex type (a handle with eleven accessors
per child), the restricted simple types (facets and Validate()), a document class when the
schema declares the root element, the namespace and root-name constants, an umbrella header,
the folder's CMakeLists.txt, schema_table.def: every type and child as rows of macros, which
the checker expands into its tables and the tests into a walk of every accessor, and
descriptor.def: the vocabulary as one row (name, C++ namespace, namespace, root element,
folder, umbrella header, schema, schema table and its name on the wagemill command line, from
b:vocabulary's command or else its name in lower case). The C++ is written plainly and laid out
by clang-format 14 with the repository's .clang-format, so the output does not depend on which
other version is installed. It is deterministic and uses LF line ends.

--table prints one tab-separated row per child of every complex type (type, element, order,
stem, value_class, min, max, node) after a header row starting with '#', and writes nothing.

Only what the vocabularies use is understood: named complex types holding one xs:sequence of
local xs:element declarations and any xs:attribute declarations in no namespace (unqualified),
named simple types holding an xs:restriction with the facets length, minLength, maxLength,
fractionDigits and pattern, and global elements. Anything else is refused with a message naming
the construct.

Python 3 standard library only.
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

XS = "http://www.w3.org/2001/XMLSchema"
BINDING = "http://www.wagemill.com/binding"
GENERATOR = "tools/wagemill_gen.py"
UNBOUNDED = 2147483647
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA_TYPES_HEADER = "wagemill/schema_types/schema_types.h"
CLANG_FORMAT_MAJOR = 14
CMAKE_COLUMNS = 100
TABLE_HEADER = "# type\telement\torder\tstem\tvalue_class\tmin\tmax\tnode"


class SchemaError(Exception):
    pass


class FormatError(Exception):
    pass


# ------------------------------------------------------------------------------------------
# Reading the schema


class Builtin:
    def __init__(self, cls, native):
        self.cls = cls
        self.native = native


class Child:
    def __init__(self):
        self.name = ""
        self.stem = ""
        self.is_attribute = False
        self.qualified = True
        self.type_text = ""      # the type as the schema writes it
        self.value_class = ""    # C++ class of the accessors' values
        self.default_class = ""  # the class of the type, before any b:child valueClass
        self.is_complex = False
        self.min = 1
        self.max = 1
        self.position = None     # place in the sequence, elements only


class ComplexType:
    def __init__(self, name, doc):
        self.name = name
        self.cls = "C" + name
        self.doc = doc
        self.children = []


class SimpleType:
    def __init__(self, name, doc):
        self.name = name
        self.cls = "C" + name
        self.doc = doc
        self.base_text = ""
        self.base_class = ""     # C++ base class
        self.base_local = None   # name of a restricted base type of the same schema
        self.native = None       # argument type of the constructor from a native value
        self.facets = {}
        self.pattern = None
        self.enumerated = False


class Vocabulary:
    def __init__(self):
        self.name = ""
        self.cpp_ns = ""
        self.folder = ""
        self.command = ""        # the vocabulary's name on the wagemill command line
        self.root_element = ""
        self.target_ns = ""
        self.schema_rel = ""
        self.doc = ""
        self.builtins = {}
        self.namespaces = {}     # prefix: namespace, as the schema declares them
        self.complex_types = []
        self.simple_types = []
        self.root_type = None


def read_schema(path):
    namespaces = {}
    events = ET.iterparse(path, events=("start-ns",))
    for _, (prefix, uri) in events:
        if namespaces.get(prefix, uri) != uri:
            raise SchemaError("%s: prefix '%s' is bound to two namespaces" % (path, prefix))
        namespaces[prefix] = uri
    root = events.root
    if root.tag != q(XS, "schema"):
        raise SchemaError("%s: the document element is not xs:schema" % path)
    return root, namespaces


def q(uri, local):
    return "{%s}%s" % (uri, local)


def where(node):
    name = node.get("name")
    tag = node.tag.split("}")[-1]
    return "xs:%s '%s'" % (tag, name) if name else "xs:%s" % tag


def resolve(qname, namespaces, context):
    prefix, _, local = qname.rpartition(":")
    if prefix not in namespaces:
        raise SchemaError("%s: prefix '%s' of '%s' is not declared" % (context, prefix, qname))
    return namespaces[prefix], local


def documentation(node):
    ann = node.find(q(XS, "annotation"))
    if ann is None:
        return ""
    texts = [" ".join((d.text or "").split()) for d in ann.findall(q(XS, "documentation"))]
    return " ".join(t for t in texts if t)


def appinfo(node, local):
    """The b:<local> annotations of node."""
    ann = node.find(q(XS, "annotation"))
    found = []
    if ann is not None:
        for info in ann.findall(q(XS, "appinfo")):
            found.extend(info.findall(q(BINDING, local)))
    return found


def one_appinfo(node, local):
    found = appinfo(node, local)
    if len(found) > 1:
        raise SchemaError("%s: more than one b:%s" % (where(node), local))
    return found[0] if found else None


def expect_children(node, allowed):
    for child in node:
        if child.tag not in [q(XS, a) for a in allowed]:
            raise SchemaError("%s: %s is not supported here" % (where(node), where(child)))


# C++ keywords and alternative tokens: a name the compiler would not take as an identifier.
CPP_KEYWORDS = frozenset("""
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
    char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
    co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace new noexcept not
    not_eq nullptr operator or or_eq private protected public register reinterpret_cast requires
    return short signed sizeof static static_assert static_cast struct switch template this
    thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
    wchar_t while xor xor_eq""".split())


def identifier(text, context):
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", text) or text in CPP_KEYWORDS:
        raise SchemaError("%s: '%s' is not usable as a C++ name" % (context, text))
    return text


def occurs(node, attr, default):
    text = node.get(attr)
    if text is None:
        return default
    if text == "unbounded" and attr == "maxOccurs":
        return UNBOUNDED
    if not re.fullmatch(r"[0-9]+", text) or int(text) > UNBOUNDED:
        raise SchemaError("%s: %s='%s' is not supported" % (where(node), attr, text))
    return int(text)


def parse(path):
    return Reader(path).read()


class Reader:
    """Reads one schema into a Vocabulary; one method per construct."""

    def __init__(self, path):
        self.path = path
        self.root, self.namespaces = read_schema(path)
        self.voc = Vocabulary()
        self.complex_names = {n.get("name") for n in self.root.findall(q(XS, "complexType"))}
        self.simple_names = {n.get("name") for n in self.root.findall(q(XS, "simpleType"))}

    def read(self):
        root, voc = self.root, self.voc
        voc.schema_rel = os.path.relpath(os.path.abspath(self.path), REPO).replace(os.sep, "/")
        voc.target_ns = root.get("targetNamespace", "")
        if not voc.target_ns:
            raise SchemaError("%s: the schema has no targetNamespace" % self.path)
        voc.doc = documentation(root)
        voc.namespaces = self.namespaces
        self.vocabulary_annotation()
        self.builtins()
        expect_children(root, ["annotation", "element", "complexType", "simpleType"])
        for node in root.findall(q(XS, "element")):
            self.global_element(node)
        for node in root.findall(q(XS, "complexType")):
            voc.complex_types.append(self.complex_type(node))
        for node in root.findall(q(XS, "simpleType")):
            voc.simple_types.append(self.simple_type(node))
        self.post_checks()
        return voc

    def vocabulary_annotation(self):
        info = one_appinfo(self.root, "vocabulary")
        if info is None:
            raise SchemaError("%s: b:vocabulary is missing" % self.path)
        for attr in ("name", "cppNamespace", "folder", "rootElement"):
            if not info.get(attr):
                raise SchemaError("%s: b:vocabulary has no %s" % (self.path, attr))
        # The name makes C++ names too (check::Vocabulary::k<name>, <name>SchemaText).
        self.voc.name = identifier(info.get("name"), "b:vocabulary")
        self.voc.cpp_ns = identifier(info.get("cppNamespace"), "b:vocabulary")
        self.voc.folder = info.get("folder")
        if not re.fullmatch(r"[a-z][a-z0-9_]*", self.voc.folder):
            raise SchemaError("%s: folder '%s' is not lower_snake_case"
                              % (self.path, self.voc.folder))
        self.voc.root_element = info.get("rootElement")
        self.voc.command = info.get("command", self.voc.name.lower())
        if not re.fullmatch(r"[a-z][a-z0-9-]*", self.voc.command):
            raise SchemaError("%s: command '%s' is not lower case letters, digits and '-'"
                              % (self.path, self.voc.command))

    def builtins(self):
        for b in appinfo(self.root, "builtin"):
            uri, local = resolve(b.get("type", ""), self.namespaces, "b:builtin")
            if uri != XS or not b.get("class"):
                raise SchemaError("%s: b:builtin needs an xs: type and a class" % self.path)
            self.voc.builtins[local] = Builtin(b.get("class"), b.get("native"))

    def builtin(self, node, local):
        if local not in self.voc.builtins:
            raise SchemaError("%s: no b:builtin names the class of xs:%s" % (where(node), local))
        return self.voc.builtins[local]

    def type_of(self, node, allow_complex):
        """(type as written, C++ class, is complex) of a declaration's type attribute."""
        text = node.get("type")
        if text is None:
            raise SchemaError("%s: a declaration without a named type is not supported"
                              % where(node))
        uri, local = resolve(text, self.namespaces, where(node))
        if uri == XS:
            return text, self.builtin(node, local).cls, False
        if uri != self.voc.target_ns:
            raise SchemaError("%s: type '%s' is from another namespace" % (where(node), text))
        if local in self.complex_names and allow_complex:
            return text, "C" + local, True
        if local in self.simple_names:
            return text, "C" + local, False
        raise SchemaError("%s: type '%s' is not declared" % (where(node), text))

    def global_element(self, node):
        expect_children(node, ["annotation"])
        _, cls, is_complex = self.type_of(node, True)
        if node.get("name") != self.voc.root_element:
            raise SchemaError("%s: only the root element '%s' may be global"
                              % (where(node), self.voc.root_element))
        if not is_complex:
            raise SchemaError("%s: the root element needs a complex type" % where(node))
        self.voc.root_type = cls

    def complex_type(self, node):
        ctype = ComplexType(identifier(node.get("name") or "", "xs:complexType"),
                            documentation(node))
        expect_children(node, ["annotation", "sequence", "attribute"])
        ctype.children += [self.attribute(a) for a in node.findall(q(XS, "attribute"))]
        sequences = node.findall(q(XS, "sequence"))
        if len(sequences) > 1:
            raise SchemaError("%s: more than one xs:sequence" % where(node))
        for seq in sequences:
            ctype.children += self.sequence(node, seq)
        stems = [c.stem or c.name for c in ctype.children]
        if len(set(stems)) != len(stems):
            raise SchemaError("%s: two children share an accessor stem" % where(node))
        seen = {}
        for c in ctype.children:
            for name in accessor_names(c):
                if name in seen:
                    raise SchemaError("%s: children %s and %s both give an accessor %s"
                                      % (where(node), seen[name], c.name, name))
                seen[name] = c.name
        return ctype

    def attribute(self, node):
        expect_children(node, ["annotation"])
        child = Child()
        child.name = identifier(node.get("name") or "", where(node))
        child.is_attribute = True
        # The runtime finds attributes by namespace but creates and removes them by name alone,
        # so an attribute in a namespace could be read but neither added nor removed.
        if self.qualified(node, "attributeFormDefault"):
            raise SchemaError("%s: an attribute in a namespace (form or attributeFormDefault"
                              " 'qualified') is not supported" % where(node))
        child.qualified = False
        child.type_text, child.value_class, _ = self.type_of(node, False)
        use = node.get("use", "optional")
        if use not in ("optional", "required"):
            raise SchemaError("%s: use='%s' is not supported" % (where(node), use))
        child.min = 1 if use == "required" else 0
        return self.child_annotation(node, child)

    def sequence(self, owner, seq):
        if seq.get("minOccurs") or seq.get("maxOccurs"):
            raise SchemaError("%s: occurrence bounds on xs:sequence" % where(owner))
        expect_children(seq, ["annotation", "element"])
        return [self.sequence_element(owner, elem, position)
                for position, elem in enumerate(seq.findall(q(XS, "element")), 1)]

    def sequence_element(self, owner, node, position):
        expect_children(node, ["annotation"])
        if node.get("ref"):
            raise SchemaError("%s: element references are not supported" % where(owner))
        child = Child()
        child.name = identifier(node.get("name") or "", where(node))
        child.qualified = self.qualified(node, "elementFormDefault")
        child.type_text, child.value_class, child.is_complex = self.type_of(node, True)
        child.min = occurs(node, "minOccurs", 1)
        child.max = occurs(node, "maxOccurs", 1)
        if child.min > 1 or child.max not in (1, UNBOUNDED):
            raise SchemaError("%s: bounds other than 0 or 1 .. 1 or unbounded" % where(node))
        child.position = position
        return self.child_annotation(node, child)

    def qualified(self, node, default_attr):
        form = node.get("form")
        return form == "qualified" if form else self.root.get(default_attr) == "qualified"

    def child_annotation(self, node, child):
        """Applies b:child (stem, valueClass) to child and returns it."""
        child.default_class = child.value_class
        ann = one_appinfo(node, "child")
        if ann is not None:
            if ann.get("stem"):
                child.stem = identifier(ann.get("stem"), where(node))
            if ann.get("valueClass"):
                if child.is_complex:
                    raise SchemaError("%s: a complex child keeps its class" % where(node))
                child.value_class = ann.get("valueClass")
        return child

    def simple_type(self, node):
        stype = SimpleType(identifier(node.get("name") or "", "xs:simpleType"),
                           documentation(node))
        expect_children(node, ["annotation", "restriction"])
        restriction = node.find(q(XS, "restriction"))
        if restriction is None:
            raise SchemaError("%s: only xs:restriction is supported" % where(node))
        self.restriction_base(node, stype, restriction.get("base", ""))
        for facet in restriction:
            if facet.tag != q(XS, "annotation"):
                self.facet(node, stype, facet)
        stype.enumerated = one_appinfo(node, "enumeration") is not None
        return stype

    def restriction_base(self, node, stype, base_text):
        stype.base_text = base_text
        uri, local = resolve(base_text, self.namespaces, where(node))
        if uri == XS:
            builtin = self.builtin(node, local)
            stype.base_class, stype.native = builtin.cls, builtin.native
        elif uri == self.voc.target_ns and local in self.simple_names:
            stype.base_class, stype.base_local = "C" + local, local
        else:
            raise SchemaError("%s: base '%s' is not a simple type" % (where(node), base_text))

    def facet(self, node, stype, facet):
        kind = facet.tag.split("}")[-1]
        value = facet.get("value", "")
        if kind in ("length", "minLength", "maxLength", "fractionDigits"):
            # The facet operations return an int.
            if not re.fullmatch(r"[0-9]+", value) or int(value) > UNBOUNDED \
                    or kind in stype.facets:
                raise SchemaError("%s: bad or repeated %s" % (where(node), kind))
            stype.facets[kind] = int(value)
        elif kind == "pattern":
            if stype.pattern is not None:
                raise SchemaError("%s: more than one pattern" % where(node))
            stype.pattern = value
        elif kind == "enumeration":
            raise SchemaError("%s: enumeration values are not part of the binding; declare a"
                              " plain restriction with b:enumeration" % where(node))
        else:
            raise SchemaError("%s: facet xs:%s is not supported" % (where(node), kind))

    def post_checks(self):
        """What needs every simple type read: bases, native classes, decimal digits."""
        by_name = {s.name: s for s in self.voc.simple_types}
        for stype in self.voc.simple_types:
            seen = {stype.name}
            base = stype
            while base.base_local:
                base = by_name[base.base_local]
                if base.name in seen:
                    raise SchemaError("xs:simpleType '%s': circular restriction" % stype.name)
                seen.add(base.name)
            stype.native = base.native
            if stype.native is None:
                raise SchemaError("xs:simpleType '%s': b:builtin of %s gives no native class"
                                  % (stype.name, base.base_text))
            if "fractionDigits" in stype.facets and stype.base_local is None \
                    and stype.base_class != "nexloS::CSchemaDecimal":
                raise SchemaError("xs:simpleType '%s': fractionDigits needs a decimal base"
                                  % stype.name)
        self.voc.simple_types = bases_first(self.voc.simple_types)


def bases_first(types):
    """Schema order, except that every type follows its restricted base."""
    done, ordered = set(), []
    by_name = {t.name: t for t in types}

    def visit(t):
        if t.name in done:
            return
        if t.base_local:
            visit(by_name[t.base_local])
        done.add(t.name)
        ordered.append(t)

    for t in types:
        visit(t)
    return ordered

# The version of the contract between this generator's output and the runtime
# (nexloS::kBindingVersion in wagemill/runtime/version.h); raise both together.
BINDING_VERSION = 2

# Headers of another runtime version stop the build; a library of another version stops the
# link, since every program that includes the vocabulary calls the function named for this one.
VERSION_GUARD = [
    "/// The runtime version this code was generated for.",
    "inline constexpr int kBindingVersion = $version$;",
    "static_assert(kBindingVersion == nexloS::kBindingVersion,",
    "              \"generated by tools/wagemill_gen.py for another runtime version; regenerate\");",
    "namespace internal {",
    "[[maybe_unused]] static const int kLinkedBindingVersion = "
    "nexloS::internal::BindingVersion$version$();",
    "}  // namespace internal", ""]

# ------------------------------------------------------------------------------------------
# Writing C++: plain text from templates with $slot$ placeholders; clang-format lays it out.

# A member of a generated class. The signature serves both the declaration and the definition;
# definition is the text after the signature in the .cpp, or None for a member that only the
# class declares. comment goes above the declaration.
Member = collections.namedtuple("Member", "signature definition comment", defaults=("",))

# The slots that make one signature a declaration or a definition: keywords that only a
# declaration carries, a parameter name the definition leaves out as unused (rNode), the class
# qualifier (Q) and the scope of a nested return type (CNode).
DECLARATION_SLOTS = {"static": "static ", "virtual": "virtual ", "override": " override",
                     "rNode": " rNode", "Q": "", "CNode": "", "explicit": "explicit "}


def definition_slots(cls):
    return dict({k: "" for k in DECLARATION_SLOTS}, Q=cls + "::", CNode="nexloS::CNode::")


def expand(template, slots):
    """template with each $name$ replaced by slots[name]; the values are not expanded again."""
    return re.sub(r"\$(\w+)\$", lambda m: slots[m.group(1)], template)


def comment(text, mark="//"):
    return [mark + " " + line if line else mark for line in text.split("\n")] if text else []


def doc_comment(text):
    """A comment the API reference shows (Doxygen's ///)."""
    return comment(text, "///")


def declarations(members, slots):
    """The members' declarations, each under its comment. A comment followed by members without
    one documents them too: the run is one Doxygen member group, whose first member's comment
    the reference repeats for the others."""
    lines = []
    grouped = False
    for i, m in enumerate(members):
        if m.comment and grouped:
            lines.append("///@}")
            grouped = False
        if m.comment and i + 1 < len(members) and not members[i + 1].comment:
            lines.append("///@{")
            grouped = True
        lines += doc_comment(expand(m.comment, slots))
        text = expand(m.signature, dict(slots, **DECLARATION_SLOTS))
        lines.append(text if text.endswith("}") else text + ";")
    if grouped:
        lines.append("///@}")
    return lines


def definitions(members, slots):
    own = dict(slots, **definition_slots(slots["C"]))
    return [expand(m.signature, own) + " " + expand(m.definition, own)
            for m in members if m.definition is not None]


# The members every complex type's class has besides its accessors.
NODE_MEMBERS = [
    Member("$Q$$C$(nexloS::CNode& rParentNode, nexloS::IXMLDOMNodePtr spThisNode)",
           ": nexloS::CNode(rParentNode, spThisNode) {}",
           "A handle on the node that creates nodes in the parent's document."),
    Member("$Q$$C$(const $C$& rOther)", ": nexloS::CNode(rOther) {}", "A copy, sharing the node."),
    Member("$Q$$C$(nexloS::IXMLDOMDocumentPtr spDocument)", ": nexloS::CNode(spDocument) {}",
           "A handle on the document's root element (how a loaded document is wrapped)."),
    Member("$Q$$C$()", ": nexloS::CNode() {}",
           "A new element in the shared fragment, to be attached or saved."),
    Member("$Q$~$C$()$override$", "= default;", "Lets go of the node as nexloS::CNode does."),
    Member("$C$& $Q$operator=(const $C$& rOther)",
           "{ nexloS::CNode::operator=(rOther); return *this; }",
           "Shares the other's node, as nexloS::CNode's copy assignment does."),
    Member("$Q$$C$($C$&& rOther) noexcept", ": nexloS::CNode(std::move(rOther)) {}",
           "Moves take the other's document and node and leave it empty: a handle moved to\n"
           "another thread leaves no copy behind."),
    Member("$C$& $Q$operator=($C$&& rOther) noexcept",
           "{ nexloS::CNode::operator=(std::move(rOther)); return *this; }"),
    Member("$static$$CNode$EGroupType $Q$GetGroupType()", "{ return Sequence; }",
           "0 for every class."),
]

# The handle on a child of a const parent, which the const accessors return.
CONST_PARENT_MEMBERS = [
    Member("$Q$$C$(const nexloS::CNode& rParentNode, nexloS::IXMLDOMNodePtr spThisNode)",
           ": nexloS::CNode(rParentNode, spThisNode) {}",
           "The same from a const parent (the const accessors' results)."),
]

def required_constructor(ctype):
    """A constructor taking the children that occur exactly once, in the class's order, so that a
    host builds an element in one statement; none when no child occurs exactly once, and none
    when two of them share a value class, since two arguments of one class swapped would still
    compile and write each value under the other's name."""
    required = [c for c in child_order(ctype) if c.min == 1 and c.max == 1]
    classes = [c.value_class for c in required]
    if not required or len(set(classes)) < len(classes):
        return []
    params, adds = [], []
    for c in required:
        x = c.stem or c.name
        arg = ("r" if c.is_complex else "v") + x
        params.append("%s%s %s" % (c.value_class, "&" if c.is_complex else "", arg))
        adds.append("Add%s(%s);" % (x, arg))
    explicit = "$explicit$" if len(required) == 1 else ""
    return [Member("%s$Q$$C$(%s)" % (explicit, ", ".join(params)),
                   ": nexloS::CNode() { %s }" % " ".join(adds),
                   "A new element in the shared fragment holding the children that occur exactly\n"
                   "once, as the default constructor followed by their AddX calls would: complex\n"
                   "ones move in.")]


def order_members(ctype):
    """The table of the element children in sequence order, each with its type's table, and the
    member that puts an element's subtree in that order."""
    entries = []
    for c in ctype.children:
        if c.is_attribute:
            continue
        ns = "kNamespaceURI" if c.qualified else '""'
        nested = "&%s::SchemaOrder" % c.value_class if c.is_complex else "nullptr"
        entries.append("{%s, %s, %s}," % (ns, cpp_string(c.name), nested))
    if entries:
        body = ("{ static const nexloS::CChildOrder::CEntry kEntries[] = {%s}; "
                "static const nexloS::CChildOrder kOrder = {kEntries, %d}; return kOrder; }"
                % (" ".join(entries), len(entries)))
    else:
        body = "{ static const nexloS::CChildOrder kOrder = {nullptr, 0}; return kOrder; }"
    return [
        Member("$static$const nexloS::CChildOrder& $Q$SchemaOrder()", body,
               "The element children in the order of the type's sequence, each with its own\n"
               "type's order."),
        Member("void $Q$PutInSchemaOrder()", "{ PutChildrenInOrder(SchemaOrder()); }",
               "Puts the children in the order of the type's sequence, and theirs down the tree,\n"
               "so that what AddX appended saves valid: a child goes by its namespace and local\n"
               "name, prefixed or not, repeated children keep their relative order, children of\n"
               "other names go last, and text, comments and instructions go with the element\n"
               "after them (those after the last element stay last). Handles keep their\n"
               "elements; linear in the size of the tree."),
    ]


# The eleven accessors of child X: signature, definition for a simple child and, where it
# differs, for a complex one.
ACCESSORS = [
    ("$static$int $Q$Get$X$MinCount()", "{ return $min$; }"),
    ("$static$int $Q$Get$X$MaxCount()", "{ return $max$; }"),
    ("int $Q$Get$X$Count()", "{ return ChildCount($key$); }"),
    ("bool $Q$Has$X$()", "{ return HasChild($key$); }"),
    ("void $Q$Add$X$($arg$)",
     "{ AppendChild($key$, nexloS::CString(value)); }",
     "{ AppendChildElement($key$, rNode); }"),
    ("void $Q$Insert$X$At($arg$, int nIndex)",
     "{ InsertChildAt($key$, nIndex, nexloS::CString(value)); }",
     "{ InsertChildElementAt($key$, nIndex, rNode); }"),
    ("void $Q$Replace$X$At($arg$, int nIndex)",
     "{ ReplaceChildAt($key$, nIndex, nexloS::CString(value)); }",
     "{ ReplaceChildElementAt($key$, nIndex, rNode); }"),
    ("$V$ $Q$Get$X$At(int nIndex)",
     "{ return $V$(GetChildTextAt($key$, nIndex)); }",
     "{ return $V$(*this, GetChildAt($key$, nIndex)); }"),
    ("$V$ $Q$Get$X$()", "{ return Get$X$At(0); }"),
    ("void $Q$Remove$X$At(int nIndex)", "{ RemoveChildAt($key$, nIndex); }"),
    # Stops when a removal finds nothing, should lookup and removal ever disagree on a child.
    ("void $Q$Remove$X$()",
     "{ while (HasChild($key$) && RemoveChildAt($key$, 0)) {} }"),
]


# The reading accessors again for const objects and references, the children as a range and,
# for a child that occurs at most once, the child or nothing. Same form as ACCESSORS.
READ_ACCESSORS = [
    ("int $Q$Get$X$Count() const", "{ return ChildCount($key$); }"),
    ("bool $Q$Has$X$() const", "{ return HasChild($key$); }"),
    ("$V$ $Q$Get$X$At(int nIndex) const",
     "{ return $V$(GetChildTextAt($key$, nIndex)); }",
     "{ return $V$(*this, GetChildAt($key$, nIndex)); }"),
    ("$V$ $Q$Get$X$() const", "{ return Get$X$At(0); }"),
    ("nexloS::CChildRange<$V$> $Q$Get$X$Range() const",
     "{ return nexloS::CChildRange<$V$>(*this, $key$); }"),
]
FIND_ACCESSOR = ("nexloS::COptional<$V$> $Q$Find$X$() const",
                 "{ if (!HasChild($key$)) { return {}; } return Get$X$At(0); }")
# A complex child built in place, as a temporary: the same transfer, for an object that nothing
# else will use afterwards. Only a temporary of the child's own class binds: the class converts
# implicitly from a document reference, and such a conversion would empty a loaded document.
TEMPORARY_ONLY = "template <typename T, std::enable_if_t<std::is_same_v<T, $V$>, int> = 0>\n"
MOVE_MEMBERS = [
    Member(TEMPORARY_ONLY + "void Add$X$(T&& rNode) { Add$X$(rNode); }", None),
    Member(TEMPORARY_ONLY
           + "void Insert$X$At(T&& rNode, int nIndex) { Insert$X$At(rNode, nIndex); }", None),
    Member(TEMPORARY_ONLY
           + "void Replace$X$At(T&& rNode, int nIndex) { Replace$X$At(rNode, nIndex); }", None),
]


def members_of(table, child):
    members = []
    for signature, simple, *complex_form in table:
        members.append(Member(signature, complex_form[0] if child.is_complex and complex_form
                              else simple))
    return members


def accessors(child):
    """The accessor members of child, simple or complex."""
    return members_of(ACCESSORS, child)


def read_accessors(child):
    """The const, range and find accessors of child, and for a complex one those that take a
    temporary."""
    return members_of(READ_ACCESSORS + ([FIND_ACCESSOR] if child.max == 1 else []), child) \
        + (MOVE_MEMBERS if child.is_complex else [])


def accessor_names(child):
    """The names of every accessor of child, for the check that no two children share one."""
    x = child.stem or child.name
    found = (re.search(r"(\w*)\$X\$(\w*)\(", signature)
             for signature, *_ in ACCESSORS + READ_ACCESSORS + [FIND_ACCESSOR])
    return {m.group(1) + x + m.group(2) for m in found}


def child_slots(cls, child):
    return {"C": cls, "X": child.stem or child.name, "V": child.value_class,
            "arg": "%s& rNode" % child.value_class if child.is_complex
                   else "%s value" % child.value_class,
            "key": key_name(child),
            "min": str(child.min), "max": str(child.max)}


# A restricted type's constructors and assignment; $digits$ fixes the fraction digits that the
# decimal base writes.
RESTRICTED_MEMBERS = [
    Member("$C$(const $C$& rOther) = default", None, "A copy of the other's value."),
    Member("$C$($C$&& rOther) noexcept = default", None, "The other's value, moved."),
    Member("$Q$$C$(const nexloS::CString& text)", ": $B$(text) {$digits$}",
           "The text read as $B$ reads it$written$."),
    Member("$Q$$C$($native$ value)", ": $B$(value) {$digits$}",
           "The value as $B$ holds it$written$."),
]
# The text as a std::string_view, taken only for that type (see nexloS::EnableIfStringView).
STRING_VIEW_MEMBERS = [
    Member("template <typename S, nexloS::EnableIfStringView<S> = 0>\n"
           "$C$(S text) : $C$(nexloS::CString(text)) {}", None,
           "The same from a std::string_view."),
]
# Without it a string literal would pick the bool constructor.
BOOL_MEMBERS = [Member("$C$(const char* text) = delete", None,
                       "A string literal would convert to bool; write $C$(nexloS::CString(...)).")]
ASSIGNMENT = [Member("$C$& operator=(const $C$& rOther) = default", None,
                     "Copies the other's value."),
              Member("$C$& operator=($C$&& rOther) noexcept = default", None,
                     "Takes the other's value, moved.")]

# The facet operations, in the order of their virtual slots: facet, signature, definition.
FACET_MEMBERS = [
    ("length", Member("$virtual$int $Q$GetLength()", "{ return $length$; }",
                      "The length facet: $length$.")),
    ("minLength", Member("$virtual$int $Q$GetMinLength()", "{ return $minLength$; }",
                         "The minLength facet: $minLength$.")),
    ("maxLength", Member("$virtual$int $Q$GetMaxLength()", "{ return $maxLength$; }",
                         "The maxLength facet: $maxLength$.")),
    ("fractionDigits",
     Member("$virtual$int $Q$GetFractionDigits()", "{ return $fractionDigits$; }",
            "The fractionDigits facet: $fractionDigits$.")),
    ("pattern", Member("nexloS::CString $Q$GetPattern()", "{ return $pattern$; }",
                       "The pattern facet.")),
    ("enumeration", Member("nexloS::CString $Q$GetEnumerationValues()",
                           "{ return nexloS::CString(); }", "The empty text.")),
]

# Exact amounts in units of the last fraction digit, for a decimal with a fractionDigits facet
# that an int64 can count in (0 to 18 digits): $U$ names the unit, "Cents" for two digits.
MINOR_UNIT_MEMBERS = [
    Member("std::int64_t $Q$Get$U$() const", "{ return GetMinorUnits($fractionDigits$); }",
           "The value counted in $unit$, read exactly from its text:\n"
           "nexloS::CSchemaDecimal::GetMinorUnits($fractionDigits$), which says what it refuses."),
    Member("$static$$C$ $Q$From$U$(std::int64_t n$U$)",
           "{ $C$ value(0.0); value.AssignMinorUnits(n$U$, $fractionDigits$); return value; }",
           "The value of n$U$ $unit$, written with exactly $fractionDigits$ fraction digits."),
]
# A unit not called cents keeps the base's GetMinorUnits(int) in view beside its own.
MINOR_UNIT_USING = Member("using $B$::GetMinorUnits", None)
MAX_MINOR_UNIT_DIGITS = 18

# Validate()'s checks, in order: facet, getter, the comparisons it uses, statement.
LENGTH_CHECKS = [
    ("length", "GetLength()", ("Below", "Above"),
     "if (Below(nLength, GetLength()) || Above(nLength, GetLength())) { ThrowValidationError("
     "\"VALIDATION ERROR: $C$ value length %zu != length %d (counted in characters).\\n\", nLength, GetLength()); }"),
    ("minLength", "GetMinLength()", ("Below",),
     "if (Below(nLength, GetMinLength())) { ThrowValidationError("
     "\"VALIDATION ERROR: $C$ value length %zu < min length %d (counted in characters).\\n\", nLength, GetMinLength()); }"),
    ("maxLength", "GetMaxLength()", ("Above",),
     "if (Above(nLength, GetMaxLength())) { ThrowValidationError("
     "\"VALIDATION ERROR: $C$ value length %zu > max length %d (counted in characters).\\n\", nLength, GetMaxLength()); }"),
]
LENGTH_MEMBER = Member(
    "void $Q$ValidateLength(std::size_t nLength)", None,
    "Validate()'s checks for a text of nLength characters, apart from the text so that any\n"
    "length can be checked.")

# What the Validate() members of a file share: the count of characters, the throw and the
# comparisons of a length with a facet.
VALIDATION_THROW = """// The length of a string is its number of characters, not of its UTF-8 bytes: each byte
// that starts a character counts once. A byte out of place in the encoding counts as a character
// of its own, so that no text is shorter than its valid characters.
std::size_t CharacterCount(const nexloS::CString& sText) {
std::size_t nCount = 0;
int nFollowing = 0;  // continuation bytes the last lead byte still announces
for (const char c : sText) {
const auto b = static_cast<unsigned char>(c);
if (nFollowing > 0 && (b & 0xC0) == 0x80) {
--nFollowing;
continue;
}
++nCount;
nFollowing = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
}
return nCount;
}

// The message as the C library's formatted print writes it, the length first.
[[noreturn]] void ThrowValidationError(const char* szFormat, std::size_t nLength, int nFacet) {
const int nSize = std::snprintf(nullptr, 0, szFormat, nLength, nFacet);
nexloS::CString sMessage(static_cast<std::size_t>(nSize), '\\0');
std::snprintf(&sMessage[0], sMessage.size() + 1, szFormat, nLength, nFacet);
throw nexloS::CXmlException(0, sMessage);
}
""".split("\n")
VALIDATION_COMPARISONS = {
    "Below": ["bool Below(std::size_t nLength, int nFacet) {",
              "return nFacet > 0 && nLength < static_cast<std::size_t>(nFacet);", "}", ""],
    "Above": ["bool Above(std::size_t nLength, int nFacet) {",
              "return nFacet < 0 || nLength > static_cast<std::size_t>(nFacet);", "}", ""],
}

# The document class: defaulted special members and an empty namespace hook.
DOC_MEMBERS = [
    Member("$Q$$C$()", "= default;",
           "No root element name, namespace or schema location: the caller sets them."),
    Member("$Q$$C$(const $C$& rOther)", "= default;"),
    Member("$Q$$C$($C$&& rOther)", "= default;"),
    Member("$C$& $Q$operator=(const $C$& rOther)", "= default;"),
    Member("$C$& $Q$operator=($C$&& rOther)", "= default;"),
    Member("$Q$~$C$()", "= default;"),
]
DOC_ROOT_MEMBERS = [
    Member("$R$ $Q$LoadRoot(const nexloS::CString& sFileName)",
           "{ return $R$(RequireRootElement(Load(sFileName), kNamespaceURI, kRootElementName, "
           "sFileName)); }",
           "Load, then the root element as a $R$, refusing a document whose root is not\n"
           "$root$ in the vocabulary's namespace: CXmlException (code 0) \"FILE: the root\n"
           "element is NAME in namespace \"URI\", not $root$ in namespace \"$ns$\"\" (\"in no\n"
           "namespace\" for none). LoadRootXML is the same for text, without the file's name."),
    Member("$R$ $Q$LoadRootXML(const nexloS::CString& sXML)",
           "{ return $R$(RequireRootElement(LoadXML(sXML), kNamespaceURI, kRootElementName, "
           "nexloS::CString())); }"),
    Member("$static$void $Q$PutInSchemaOrder(nexloS::IXMLDOMDocumentPtr spDocument)",
           "{ $R$(RequireRootElement(spDocument, kNamespaceURI, kRootElementName, "
           "nexloS::CString())).PutInSchemaOrder(); }",
           "Puts the whole document in the order of the schema ($R$::PutInSchemaOrder);\n"
           "refuses a document whose root is not the vocabulary's, as LoadRootXML does."),
]
DOC_HOOKS = [Member("void $Q$DeclareNamespaces(nexloS::CNode&$rNode$)$override$", "{}",
                    "Does nothing: the vocabulary declares no namespace prefixes of its own.")]

UMBRELLA_OVERVIEW = (
    "Each complex type is a class CXType, a handle on one element of that type: copies share the"
    " element. For each child X the class has GetXMinCount, GetXMaxCount, GetXCount, HasX, AddX,"
    " InsertXAt, ReplaceXAt, GetXAt, GetX, RemoveXAt and RemoveX; none checks a value or a count."
    " Children are found only in the vocabulary's namespace and without a prefix. Reading an"
    " absent child throws nexloS::CXmlException (\"Not found\", \"Index out of range\"), and so"
    " do the other accessors given an index that designates no child. AddX, InsertXAt and"
    " ReplaceXAt of a complex child move the content of the object passed in into the new child"
    " element and point the object at it; they also take a temporary, of the child's own class"
    " only. Handles and values move without throwing, leaving a moved-from handle empty."
    " Objects made with the default constructor live in a shared document of their thread until"
    " they are attached or saved. Distinct documents may be used on distinct threads; one"
    " document by one thread at a time.\n\n"
    "GetXCount, HasX, GetXAt and GetX also read through const objects and references, and two"
    " more do only that: GetXRange() gives the X children as a nexloS::CChildRange (range-for,"
    " size(), operator[]; a whole walk costs linear time) and, for a child that occurs at most"
    " once, FindX() gives it as a nexloS::COptional, empty when it is absent. Every header checks"
    " that it is used with the runtime it was generated for (wagemill/runtime/version.h).")


def snake(name):
    s = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name)
    s = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", s)
    return s.lower()


def banner(voc, mark="//"):
    return ["%s Generated by %s from %s; do not edit." % (mark, GENERATOR, voc.schema_rel),
            "%s Regenerate with: python3 %s %s" % (mark, GENERATOR, voc.schema_rel)]


def guard(voc, file_name):
    return "WAGEMILL_%s_%s_" % (voc.folder.upper(), re.sub(r"[^A-Za-z0-9]", "_", file_name).upper())


def header_path(voc, file_name):
    return "wagemill/%s/%s" % (voc.folder, file_name)


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def includes(paths):
    return ['#include "%s"' % p for p in sorted(set(paths))]


def header_file(voc, file_name, overview, include_lines, body):
    g = guard(voc, file_name)
    lines = banner(voc) + (["//"] + overview if overview else [])
    lines += ["#ifndef " + g, "#define " + g, ""]
    if include_lines:
        lines += include_lines + [""]
    return lines + ["namespace %s {" % voc.cpp_ns, ""] + body + \
        ["}  // namespace %s" % voc.cpp_ns, "", "#endif  // " + g]


def source_file(voc, own_header, include_blocks, body):
    lines = banner(voc) + ['#include "%s"' % header_path(voc, own_header), ""]
    for block in include_blocks:
        if block:
            lines += block + [""]
    return lines + ["namespace %s {" % voc.cpp_ns, ""] + body + \
        ["", "}  // namespace %s" % voc.cpp_ns]


def class_definition(cls, base, doc, body):
    return doc_comment(doc) + ["class WAGEMILL_EXPORT %s : public %s {" % (cls, base), "public:"] + \
        body + ["};", ""]


def bounds(child):
    return "%d..%s" % (child.min, "unbounded" if child.max == UNBOUNDED else child.max)


def row_comment(child):
    if child.is_attribute:
        text = "%s, attribute in no namespace of type %s" % (child.name, child.type_text)
    else:
        text = "#%d %s, element%s of type %s" % (child.position, child.name,
                                                 "" if child.qualified else " in no namespace",
                                                 child.type_text)
    if child.value_class != child.default_class:
        text += ", read as %s" % child.value_class
    text += ", %s" % bounds(child)
    if child.stem:
        text += "; accessors named %s" % child.stem
    return text + "."


def accessor_where(child):
    """The child an accessor reaches as its line in the reference says it: its place in the
    sequence (or that it is an attribute), its name, its value class and its bounds."""
    place = "attribute" if child.is_attribute else "#%d" % child.position
    return "%s %s, %s, %s" % (place, child.name, child.value_class, bounds(child))


# The reference's line for each accessor, by the accessor's name with X for the child's; short
# enough that the longest child's line fits on one.
ACCESSOR_DOCS = {
    "GetXMinCount": "The fewest allowed",
    "GetXMaxCount": "The most allowed",
    "GetXCount": "How many there are",
    "HasX": "Whether there is one",
    "AddX": "Appends the value",
    "InsertXAt": "Inserts value at nIndex",
    "ReplaceXAt": "Replaces the nIndex-th",
    "GetXAt": "The nIndex-th",
    "GetX": "The first",
    "RemoveXAt": "Removes the nIndex-th",
    "RemoveX": "Removes every one",
    "GetXRange": "All, as a range",
    "FindX": "The one, or nothing",
}
# Complex children move in: the handle passed designates the new child afterwards.
COMPLEX_ACCESSOR_DOCS = {
    "AddX": "Moves rNode in at the end",
    "InsertXAt": "Moves rNode in at nIndex",
    "ReplaceXAt": "Replaces nIndex by rNode",
}


def documented(members, child):
    """members, each with its line of the reference."""
    result = []
    for m in members:
        name = re.search(r"(\w*)\$X\$(\w*)\(", m.signature)
        key = name.group(1) + "X" + name.group(2)
        text = (COMPLEX_ACCESSOR_DOCS if child.is_complex else {}).get(key, ACCESSOR_DOCS[key])
        if key == "GetXMaxCount" and child.max == UNBOUNDED:
            text = "The most (INT_MAX)"
        if m.definition is None:
            text = "The same, for a temporary"
        result.append(m._replace(comment=text + ": $where$."))
    return result


def child_order(ctype):
    """Attributes first, then the elements in sequence order."""
    return [c for c in ctype.children if c.is_attribute] + \
        [c for c in ctype.children if not c.is_attribute]


def complex_header(voc, ctype):
    body = declarations(NODE_MEMBERS, {"C": ctype.cls})
    body += declarations(CONST_PARENT_MEMBERS, {"C": ctype.cls})
    body += declarations(required_constructor(ctype), {"C": ctype.cls})
    body += declarations(order_members(ctype), {"C": ctype.cls})
    for child in child_order(ctype):
        # Each child's accessors are a named group of the reference, each with its own line; //@{
        # (not ///@{) ends the heading's comment, so the first accessor keeps its line.
        slots = dict(child_slots(ctype.cls, child), where=accessor_where(child))
        body += ["", "/// @name " + row_comment(child), "//@{"]
        body += declarations(documented(accessors(child), child), slots)
        body += declarations(documented(read_accessors(child), child), slots)
        body += ["//@}"]
    paths = ["wagemill/module/export.h", "wagemill/runtime/dom.h", "wagemill/runtime/node.h",
             "wagemill/runtime/child_range.h", header_path(voc, "constants.h")]
    for child in ctype.children:
        if child.is_complex:
            paths.append(header_path(voc, snake(child.value_class[1:]) + ".h"))
        elif child.value_class in [s.cls for s in voc.simple_types]:
            paths.append(header_path(voc, "restricted_types.h"))
        else:
            paths.append(SCHEMA_TYPES_HEADER)
    system = ["#include <type_traits>", ""] if any(c.is_complex for c in ctype.children) else []
    return header_file(voc, snake(ctype.name) + ".h", [], system + includes(paths),
                       class_definition(ctype.cls, "nexloS::CNode", ctype.doc, body))


def key_name(child):
    return "kChild" + (child.stem or child.name)


# One key per child (nexloS::CChildKey), constant-initialised: the runtime finds the child's
# interned name on the first call through it, and every accessor of the child passes it.
def child_keys(ctype):
    lines = []
    for child in child_order(ctype):
        lines.append("const nexloS::CChildKey %s(nexloS::CNode::%s, %s, %s);" % (
            key_name(child), "Attribute" if child.is_attribute else "Element",
            "kNamespaceURI" if child.qualified else '""', cpp_string(child.name)))
    return lines + [""] if lines else []


def complex_source(voc, ctype):
    uses_namespace = any(c.qualified for c in ctype.children)
    keys = child_keys(ctype)
    body = ["namespace {", ""] + keys + ["}  // namespace", ""] if keys else []
    body += definitions(NODE_MEMBERS, {"C": ctype.cls})
    body += definitions(CONST_PARENT_MEMBERS, {"C": ctype.cls})
    body += definitions(required_constructor(ctype), {"C": ctype.cls})
    body += definitions(order_members(ctype), {"C": ctype.cls})
    for child in child_order(ctype):
        body += [""] + definitions(accessors(child), child_slots(ctype.cls, child))
        body += definitions(read_accessors(child), child_slots(ctype.cls, child))
    blocks = [["#include <utility>"],
              includes([header_path(voc, "constants.h")]) if uses_namespace else []]
    return source_file(voc, snake(ctype.name) + ".h", blocks, body)


def minor_unit_members(s):
    """GetCents() and FromCents(), or their namesakes for another unit, where s has them."""
    digits = s.facets.get("fractionDigits")
    if digits is None or digits > MAX_MINOR_UNIT_DIGITS:
        return []
    return ([] if digits == 2 else [MINOR_UNIT_USING]) + MINOR_UNIT_MEMBERS


def restricted_slots(s):
    digits = s.facets.get("fractionDigits")
    slots = {"C": s.cls, "B": s.base_class, "native": s.native,
             "U": "Cents" if digits == 2 else "MinorUnits",
             "unit": "cents" if digits == 2 else "units of its last fraction digit",
             "digits": "" if digits is None else " m_nFractionDigits = %d; " % digits,
             "pattern": cpp_string(s.pattern or ""),
             "written": "" if digits is None else ", written with %d fraction digits" % digits}
    slots.update((k, str(v)) for k, v in s.facets.items())
    return slots


def has_facet(s, facet):
    return {"pattern": s.pattern is not None, "enumeration": s.enumerated}.get(
        facet, facet in s.facets)


def facet_members(s):
    """The facet operations of s, its exact amounts and its Validate()."""
    members = [m for facet, m in FACET_MEMBERS if has_facet(s, facet)] + minor_unit_members(s)
    checks = length_checks(s)
    if checks:
        note = ("Throws nexloS::CXmlException (code 0) when the text's length in characters"
                " breaks %s; patterns and enumerations are not checked."
                % " or ".join(c[1] for c in checks))
        return members + [Member("void $Q$Validate()",
                                 "{ ValidateLength(CharacterCount(nexloS::CString(*this))); }",
                                 note)]
    return members + [Member("void $Q$Validate()", "{}",
                             "Does nothing: the type has no length facets.")]


def length_checks(s):
    return [c for c in LENGTH_CHECKS if c[0] in s.facets]


def length_member(s):
    """ValidateLength() of s, or nothing when s has no length facet."""
    checks = length_checks(s)
    if not checks:
        return []
    return [LENGTH_MEMBER._replace(definition="{ %s }" % " ".join(c[3] for c in checks))]


def restricted_members(s):
    return RESTRICTED_MEMBERS + STRING_VIEW_MEMBERS + (BOOL_MEMBERS if s.native == "bool" else []) \
        + ASSIGNMENT


def restricted_row(s):
    facets = ["%s %d" % (k, s.facets[k]) for k in ("length", "minLength", "maxLength",
                                                   "fractionDigits") if k in s.facets]
    if s.pattern is not None:
        facets.append("pattern %s" % s.pattern)
    row = "%s: a restriction of %s" % (s.name, s.base_text)
    if facets:
        row += " with " + ", ".join(facets)
    if s.enumerated:
        row += ", an enumeration whose values are not part of the library"
    return row + "." + (" " + s.doc if s.doc and not s.enumerated else "")


def restricted_header(voc):
    body = []
    for s in voc.simple_types:
        slots = restricted_slots(s)
        members = declarations(restricted_members(s), slots) + [""] + \
            declarations(facet_members(s), slots)
        if length_member(s):
            members += ["", "protected:"] + declarations(length_member(s), slots)
        body += class_definition(s.cls, s.base_class, restricted_row(s), members)
    overview = comment(
        "The restricted simple types of %s. Each keeps the value of its base class and adds its"
        " facets as operations that return constants. Validate() checks the length facets only"
        " and throws nexloS::CXmlException with a message that ends in a line feed; no accessor"
        " calls it, so a value that breaks its facets is written and read back unchanged."
        % voc.name)
    paths = ["wagemill/module/export.h", "wagemill/platform/cstring.h", SCHEMA_TYPES_HEADER,
             header_path(voc, "constants.h")]
    system = ["#include <cstddef>"] if any(length_member(s) for s in voc.simple_types) else []
    if any(minor_unit_members(s) for s in voc.simple_types):
        system.append("#include <cstdint>")
    system += [""] if system else []
    return header_file(voc, "restricted_types.h", overview, system + includes(paths), body)


def restricted_source(voc):
    used = sorted({name for s in voc.simple_types for c in length_checks(s) for name in c[2]})
    body = []
    if used:
        body = ["namespace {", ""] + VALIDATION_THROW + [
            "// A length against a facet, compared as whole numbers whatever either value is."]
        for name in used:
            body += VALIDATION_COMPARISONS[name]
        body += ["}  // namespace", ""]
    for s in voc.simple_types:
        members = restricted_members(s) + facet_members(s) + length_member(s)
        body += definitions(members, restricted_slots(s)) + [""]
    blocks = [["#include <cstddef>", "#include <cstdio>"] if used else [],
              includes(["wagemill/runtime/xml_exception.h"]) if used else []]
    return source_file(voc, "restricted_types.h", blocks, body[:-1])


def doc_class_name(voc):
    return "C%sDoc" % voc.root_element


def doc_header(voc):
    cls = doc_class_name(voc)
    slots = {"C": cls}
    doc = ("The document class of %s: loads documents and saves a root built with %s's default"
           " constructor under the root element name and namespace set with SetRootElementName."
           % (voc.name, voc.root_type))
    body = declarations(DOC_MEMBERS, slots) + declarations(DOC_ROOT_MEMBERS, doc_root_slots(voc))
    body += ["", "protected:"] + declarations(DOC_HOOKS, slots)
    paths = ["wagemill/module/export.h", "wagemill/runtime/doc.h", "wagemill/runtime/node.h",
             header_path(voc, "constants.h"), header_path(voc, snake(voc.root_type[1:]) + ".h")]
    return header_file(voc, snake(voc.root_element) + "_doc.h", [], includes(paths),
                       class_definition(cls, "nexloS::CDoc", doc, body))


def doc_root_slots(voc):
    return {"C": doc_class_name(voc), "R": voc.root_type, "root": voc.root_element,
            "ns": voc.target_ns}


def doc_source(voc):
    slots = {"C": doc_class_name(voc)}
    body = definitions(DOC_MEMBERS, slots) + definitions(DOC_ROOT_MEMBERS, doc_root_slots(voc))
    body += [""] + definitions(DOC_HOOKS, slots)
    return source_file(voc, snake(voc.root_element) + "_doc.h",
                       [includes([header_path(voc, "constants.h")])], body)


def constants_header(voc):
    body = ["/// The namespace of every element of the vocabulary.",
            "inline constexpr char kNamespaceURI[] = %s;" % cpp_string(voc.target_ns),
            "/// The local name of the root element.",
            "inline constexpr char kRootElementName[] = %s;" % cpp_string(voc.root_element), ""]
    body += [line.replace("$version$", str(BINDING_VERSION)) for line in VERSION_GUARD]
    return header_file(voc, "constants.h", [], includes(["wagemill/runtime/version.h"]), body)


def umbrella_header(voc, headers):
    # The overview documents the vocabulary's namespace in the reference.
    overview = ["/// \\namespace " + voc.cpp_ns] + doc_comment(
        "Namespace %s, the %s vocabulary. %s" % (voc.cpp_ns, voc.name, voc.doc))
    if voc.complex_types:
        overview += ["///"] + doc_comment(UMBRELLA_OVERVIEW)
    g = guard(voc, voc.folder + ".h")
    return banner(voc) + ["//"] + overview + ["#ifndef " + g, "#define " + g, ""] + \
        includes(header_path(voc, h) for h in headers) + ["", "#endif  // " + g]


def cmake_lists(voc, headers, sources):
    lines = banner(voc, "#")
    lines += cmake_call("wagemill_public_headers(", headers)
    lines += cmake_call("target_sources(wagemill PRIVATE", sources)
    return lines


def cmake_call(head, words):
    """head words...) with the words filled into lines of CMAKE_COLUMNS; never refuses a word."""
    lines, line = [], head
    for w in words:
        if line.endswith("("):
            line += w
        elif len(line + " " + w) <= CMAKE_COLUMNS:
            line += " " + w
        else:
            lines.append(line)
            line = "  " + w
    return lines + [line + ")"]


# The rows of the schema table, in the order they are written. A built-in type's row gives its
# value class; a restricted type's its built-in root, the fractionDigits facet in force (-1:
# none) and whether a facet other than a length bounds its value (a pattern); a child's row its
# value class, its type's name, its bounds and, for a simple element, whether its value class is
# not its type's (the type's restrictions are then not what reads it).
SCHEMA_TABLE_ROWS = """// WAGEMILL_VOCABULARY(name, namespace, root element)
// WAGEMILL_ROOT(class, type) when the schema declares the root element
// WAGEMILL_BUILTIN(type, value class)
// WAGEMILL_RESTRICTED(class, type, built-in root, fraction digits, bounded)
// WAGEMILL_FACETS(type, base, length, min length, max length, fraction digits, pattern)
//   the facets the type itself declares (-1, or nullptr for the pattern: none); its base's
//   facets hold too
// WAGEMILL_COMPLEX(class, type) ... WAGEMILL_COMPLEX_END(class)
// WAGEMILL_ATTRIBUTE(class, name, stem, value class, type, min)
// WAGEMILL_SIMPLE_ELEMENT(class, name, stem, value class, type, min, max, read as another class)
// WAGEMILL_COMPLEX_ELEMENT(class, name, stem, value class, type, min, max)"""


def type_name(voc, type_text):
    """A type as the table names it: "xs:" and the local name of a built-in type, the local name
    of one of the vocabulary's."""
    prefix, _, local = type_text.rpartition(":")
    return ("xs:" if prefix and voc.namespaces.get(prefix) == XS else "") + local


def restricted_facts(voc, stype):
    """(built-in root, fraction digits in force or -1, bounded) of a restricted type: the nearest
    fractionDigits facet is the one in force, since a restriction may only narrow it."""
    by_name = {s.name: s for s in voc.simple_types}
    digits, bounded, t = -1, False, stype
    while True:
        if digits < 0 and "fractionDigits" in t.facets:
            digits = t.facets["fractionDigits"]
        bounded = bounded or t.pattern is not None
        if not t.base_local:
            return type_name(voc, t.base_text), digits, bounded
        t = by_name[t.base_local]


def schema_table(voc):
    """The schema as rows of macros: every type, with each complex type's children in class order,
    for the checker's tables and the tests that walk every child."""
    lines = banner(voc) + ["//"] + comment(
        "The %s schema as rows of macros, for code that walks every type: the checker's\n"
        "tables and the tests' round trip. Define every macro, then include the file; it may be\n"
        "included more than once and undefines nothing. Not installed." % voc.name) + ["//"]
    lines += SCHEMA_TABLE_ROWS.split("\n") + [""]
    def qualified(cls):
        return cls if "::" in cls else voc.cpp_ns + "::" + cls

    lines.append("WAGEMILL_VOCABULARY(%s, %s, %s)" % (voc.name, cpp_string(voc.target_ns),
                                                     cpp_string(voc.root_element)))
    if voc.root_type:
        lines.append("WAGEMILL_ROOT(%s, %s)" % (qualified(voc.root_type),
                                                cpp_string(voc.root_type[1:])))
    for local, builtin in sorted(voc.builtins.items()):
        lines.append("WAGEMILL_BUILTIN(%s, %s)" % (cpp_string("xs:" + local), builtin.cls))
    for s in voc.simple_types:
        root, digits, bounded = restricted_facts(voc, s)
        lines.append("WAGEMILL_RESTRICTED(%s, %s, %s, %d, %s)" % (
            qualified(s.cls), cpp_string(s.name), cpp_string(root), digits, "true" if bounded else "false"))
    for s in voc.simple_types:
        lines.append("WAGEMILL_FACETS(%s, %s, %s, %s)" % (
            cpp_string(s.name), cpp_string(type_name(voc, s.base_text)),
            ", ".join(str(s.facets.get(k, -1))
                      for k in ("length", "minLength", "maxLength", "fractionDigits")),
            "nullptr" if s.pattern is None else cpp_string(s.pattern)))
    for ctype in voc.complex_types:
        lines.append("WAGEMILL_COMPLEX(%s, %s)" % (qualified(ctype.cls), cpp_string(ctype.name)))
        for c in child_order(ctype):
            head = "%s, %s, %s, %s, %s, %d" % (
                qualified(ctype.cls), c.name, c.stem or c.name, qualified(c.value_class),
                cpp_string(type_name(voc, c.type_text)), c.min)
            if c.is_attribute:
                lines.append("WAGEMILL_ATTRIBUTE(%s)" % head)
            elif c.is_complex:
                lines.append("WAGEMILL_COMPLEX_ELEMENT(%s, %d)" % (head, c.max))
            else:
                lines.append("WAGEMILL_SIMPLE_ELEMENT(%s, %d, %s)" % (
                    head, c.max, "true" if c.value_class != c.default_class else "false"))
        lines.append("WAGEMILL_COMPLEX_END(%s)" % qualified(ctype.cls))
    return lines


DESCRIPTOR_ROW = """// WAGEMILL_DESCRIPTOR(name, C++ namespace, namespace URI, root element, folder, umbrella header,
//                     schema, schema table, command name)"""


def descriptor(voc):
    """The vocabulary as one row, the unit of the list of all vocabularies (vocabularies.def):
    the rest of the library iterates the list instead of naming vocabularies."""
    header = header_path(voc, voc.folder + ".h")
    table_path = header_path(voc, "schema_table.def")
    lines = banner(voc) + ["//"] + comment(
        "The %s vocabulary as one row, for code that iterates every vocabulary: the list of\n"
        "them all, wagemill/vocabularies.def, includes this file in the vocabulary's place.\n"
        "Define WAGEMILL_DESCRIPTOR, then include the file; it may be included more than once\n"
        "and undefines nothing." % voc.name) + ["//"]
    lines += DESCRIPTOR_ROW.split("\n") + comment(
        "With WAGEMILL_DESCRIPTOR_HEADER defined, the file includes the umbrella header instead\n"
        "of the row. With WAGEMILL_DESCRIPTOR_TABLES defined, the row is followed by the rows of\n"
        "the schema table (whose macros must be defined too; it is not installed) and\n"
        "WAGEMILL_DESCRIPTOR_END(name).") + [""]
    row = "WAGEMILL_DESCRIPTOR(%s)" % ", ".join(
        [voc.name, voc.cpp_ns] + [cpp_string(t) for t in (
            voc.target_ns, voc.root_element, voc.folder, header, voc.schema_rel, table_path,
            voc.command)])
    return lines + ["#if defined(WAGEMILL_DESCRIPTOR_HEADER)", '#include "%s"' % header, "#else",
                    row, "#if defined(WAGEMILL_DESCRIPTOR_TABLES)", '#include "%s"' % table_path,
                    "WAGEMILL_DESCRIPTOR_END(%s)" % voc.name, "#endif", "#endif"]


def generate(voc):
    """{file name: text} for the vocabulary's folder, the C++ not yet laid out."""
    files = {}

    def put(name, lines):
        files[name] = "\n".join(lines) + "\n"

    headers, sources = ["constants.h"], []
    put("constants.h", constants_header(voc))
    put("schema_table.def", schema_table(voc))
    put("descriptor.def", descriptor(voc))
    units = [(snake(t.name), complex_header(voc, t), complex_source(voc, t))
             for t in voc.complex_types]
    if voc.simple_types:
        units.insert(0, ("restricted_types", restricted_header(voc), restricted_source(voc)))
    if voc.root_type:
        units.append((snake(voc.root_element) + "_doc", doc_header(voc), doc_source(voc)))
    for base, header, source in units:
        put(base + ".h", header)
        put(base + ".cpp", source)
        headers.append(base + ".h")
        sources.append(base + ".cpp")
    if voc.folder + ".h" in files:
        raise SchemaError("a generated file is named like the umbrella header %s.h" % voc.folder)
    put(voc.folder + ".h", umbrella_header(voc, sorted(headers)))
    # The descriptor is installed: the list of all vocabularies, which installed headers include,
    # includes it.
    put("CMakeLists.txt", cmake_lists(voc, sorted(headers + [voc.folder + ".h", "descriptor.def"]),
                                      sorted(sources)))
    return files


# ------------------------------------------------------------------------------------------
# The list of all vocabularies

# Where the build names the vocabularies' schemas, in order, and the variable that holds them.
LIST_FILE = "vocabularies.cmake"
LIST_VARIABLE = "WAGEMILL_VOCABULARY_SCHEMAS"


def list_banner(list_path, mark="//"):
    rel = os.path.relpath(os.path.abspath(list_path), REPO).replace(os.sep, "/")
    return ["%s Generated by %s from %s; do not edit." % (mark, GENERATOR, rel),
            "%s Regenerate with: python3 %s" % (mark, GENERATOR)]


def read_list(schema_dir):
    """The schemas that schema_dir/vocabularies.cmake names, in its order, as paths. Every
    schema of the folder must be named there, so that none is left out of the build unseen."""
    list_path = os.path.join(schema_dir, LIST_FILE)
    with open(list_path, encoding="utf-8") as f:
        code = re.sub(r"#[^\n]*", "", f.read())
    calls = re.findall(r"\bset\s*\(\s*%s\b([^)]*)\)" % LIST_VARIABLE, code)
    if len(calls) != 1:
        raise SchemaError("%s: needs exactly one set(%s ...)" % (list_path, LIST_VARIABLE))
    names = calls[0].split()
    if not names:
        raise SchemaError("%s: %s names no schema" % (list_path, LIST_VARIABLE))
    for name in names:
        if not re.fullmatch(r"[A-Za-z0-9_.-]+\.xsd", name):
            raise SchemaError("%s: '%s' is not the file name of a schema" % (list_path, name))
        if names.count(name) > 1:
            raise SchemaError("%s: %s is named twice" % (list_path, name))
        if not os.path.isfile(os.path.join(schema_dir, name)):
            raise SchemaError("%s: %s does not exist" % (list_path, name))
    for name in sorted(os.listdir(schema_dir)):
        if name.endswith(".xsd") and name not in names:
            raise SchemaError("%s: %s is not named in %s" % (list_path, name, LIST_VARIABLE))
    return [os.path.join(schema_dir, name) for name in names]


def check_distinct(vocs):
    """Two vocabularies of one list may share nothing that names them."""
    for what, key in (("name", "name"), ("C++ namespace", "cpp_ns"),
                      ("namespace", "target_ns"), ("folder", "folder"), ("command", "command")):
        seen = {}
        for voc in vocs:
            value = getattr(voc, key)
            if value in seen:
                raise SchemaError("%s and %s have the same %s '%s'"
                                  % (seen[value], voc.schema_rel, what, value))
            seen[value] = voc.schema_rel


def list_files(list_path, vocs):
    """{file name: text} of the list of all vocabularies, for src/wagemill/: the C++ rows, the
    public enumeration made from them and the build's lists."""
    rows = list_banner(list_path) + ["//"] + comment(
        "Every vocabulary of the library, in the order schemas/%s names their schemas,\n"
        "each as its descriptor (beside its classes, which says what a row holds and what else\n"
        "the file gives). The order is that of nexloS::check::Vocabulary (vocabularies.h), whose\n"
        "enumerators after kAuto are these rows: a new vocabulary goes last. Define WAGEMILL_DESCRIPTOR,\n"
        "then include the file; it may be included more than once and undefines nothing."
        % LIST_FILE) + ["//"] + DESCRIPTOR_ROW.split("\n") + [""]
    for number, voc in enumerate(vocs, 1):
        rows += ["// %d: %s" % (number, voc.name), '#include "%s"' % header_path(voc, "descriptor.def")]
    # The enumeration is written out, not made from the rows, so that the API reference (which
    # does not follow #include) lists each vocabulary.
    guard_name = "WAGEMILL_VOCABULARIES_H_"
    enum = list_banner(list_path) + ["//"] + comment(
        "The enumeration of the library's vocabularies (check.h includes it), in the order of\n"
        "wagemill/vocabularies.def.") + ["#ifndef " + guard_name, "#define " + guard_name, "",
                                         "namespace nexloS {", "namespace check {", ""]
    enum += doc_comment(
        "The vocabularies a file is checked against: each vocabulary of the library in the\n"
        "order of wagemill/vocabularies.def, so that one added later comes last and every\n"
        "enumerator keeps its value.")
    enum += ["enum class Vocabulary {", "kAuto,  ///< chosen by the namespace of the root element"]
    enum += ["k%s,  ///< %s, root element %s in %s" % (v.name, v.name, v.root_element, v.target_ns)
             for v in vocs]
    enum += ["};", "", "}  // namespace check", "}  // namespace nexloS", "",
             "#endif  // " + guard_name]
    build = list_banner(list_path, "#") + ["#"] + comment(
        "The vocabularies as the build iterates them, in the order of schemas/%s:\n"
        "each one's name and its folder under src/wagemill/. WAGEMILL_VOCABULARIES_FROM is the\n"
        "list of schemas they were made from, which the build compares with that file's."
        % LIST_FILE, "#")
    build += cmake_call("set(WAGEMILL_VOCABULARIES_FROM",
                        [os.path.basename(v.schema_rel) for v in vocs])
    build += cmake_call("set(WAGEMILL_VOCABULARIES", [v.name for v in vocs])
    build += cmake_call("set(WAGEMILL_VOCABULARY_FOLDERS", [v.folder for v in vocs])
    return {"vocabularies.def": "\n".join(rows) + "\n", "vocabularies.h": "\n".join(enum) + "\n",
            "vocabularies.cmake": "\n".join(build) + "\n"}

# ------------------------------------------------------------------------------------------
# Layout


def clang_format_version(exe):
    """The major version that exe --version reports, or None."""
    try:
        out = subprocess.run([exe, "--version"], capture_output=True, text=True, check=False)
    except OSError:
        return None
    match = re.search(r"version (\d+)\.", out.stdout)
    return int(match.group(1)) if match else None


def find_clang_format(explicit=None):
    """The clang-format of major version CLANG_FORMAT_MAJOR: explicit, else the first of
    clang-format-14 and clang-format on PATH that reports it."""
    names = [explicit] if explicit else ["clang-format-%d" % CLANG_FORMAT_MAJOR, "clang-format"]
    found = []
    for name in names:
        exe = shutil.which(name)
        if exe is None:
            continue
        version = clang_format_version(exe)
        if version == CLANG_FORMAT_MAJOR:
            return exe
        found.append("%s (%s)" % (exe, "version %d" % version if version else "no version"))
    raise FormatError("clang-format %d is needed to lay out the generated C++; found %s"
                      % (CLANG_FORMAT_MAJOR, ", ".join(found) or
                         "none of %s on PATH" % " or ".join(names)))


class Formatter:
    """Lays out C++ as clang-format does with the repository's .clang-format."""

    def __init__(self, explicit=None):
        self.explicit = explicit
        self.exe = None

    def __call__(self, path, text):
        if not path.endswith((".h", ".cpp", ".def")):
            return text
        if self.exe is None:
            self.exe = find_clang_format(self.explicit)
        style = "--style=file:" + os.path.join(REPO, ".clang-format")
        # A table of macro rows is laid out as the C++ it expands into.
        assumed = path + ".h" if path.endswith(".def") else path
        run = subprocess.run([self.exe, style, "--assume-filename=" + assumed],
                             input=text.encode("utf-8"), capture_output=True, check=False)
        if run.returncode != 0:
            raise FormatError("%s failed on %s: %s"
                              % (self.exe, path, run.stderr.decode("utf-8", "replace").strip()))
        return run.stdout.decode("utf-8")


# ------------------------------------------------------------------------------------------
# Files


def is_generated(path):
    try:
        with open(path, "rb") as f:
            first = f.readline()
    except OSError:
        return False
    return first.startswith(b"// Generated by " + GENERATOR.encode()) or \
        first.startswith(b"# Generated by " + GENERATOR.encode())


def write_folder(folder, files, layout):
    """Writes files into folder, laid out by layout(path, text), removing stale output."""
    laid_out = {name: layout(os.path.join(folder, name), text)
                for name, text in sorted(files.items())}
    os.makedirs(folder, exist_ok=True)
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name not in files and os.path.isfile(path) and is_generated(path):
            os.remove(path)
    for name, text in sorted(laid_out.items()):
        path = os.path.join(folder, name)
        data = text.encode("utf-8")
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        except OSError:
            pass
        with open(path, "wb") as f:
            f.write(data)


def bare_class(voc, cls):
    """cls without a nexloS:: or vocabulary namespace prefix."""
    for prefix in ("nexloS::", voc.cpp_ns + "::"):
        if cls.startswith(prefix):
            return cls[len(prefix):]
    return cls


def table(voc):
    """One tab-separated row per child of every complex type, in class order."""
    rows = [TABLE_HEADER]
    for ctype in voc.complex_types:
        for child in child_order(ctype):
            rows.append("\t".join([
                ctype.cls, child.name, "-" if child.is_attribute else str(child.position),
                child.stem or "-", bare_class(voc, child.value_class), str(child.min),
                "unbounded" if child.max == UNBOUNDED else str(child.max),
                "attribute" if child.is_attribute else "element"]))
    return "\n".join(rows) + "\n"


def default_out(schema):
    schema_dir = os.path.dirname(os.path.abspath(schema))
    if schema_dir == os.path.join(REPO, "schemas"):
        return os.path.join(REPO, "src", "wagemill")
    return os.path.join(schema_dir, "wagemill")


def run(args):
    if args.table:
        sys.stdout.write(table(parse(args.table)))
        return
    layout = Formatter(args.clang_format)
    if args.schemas:
        for schema in args.schemas:
            voc = parse(schema)
            out = args.out or default_out(schema)
            write_folder(os.path.join(out, voc.folder), generate(voc), layout)
        return
    # Every vocabulary of the list, and the list: all of them read before anything is written.
    schema_dir = os.path.join(REPO, "schemas")
    vocs = [parse(schema) for schema in read_list(schema_dir)]
    check_distinct(vocs)
    out = args.out or os.path.join(REPO, "src", "wagemill")
    for voc in vocs:
        write_folder(os.path.join(out, voc.folder), generate(voc), layout)
    write_folder(out, list_files(os.path.join(schema_dir, LIST_FILE), vocs), layout)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("schemas", nargs="*", help="XSD files (default: schemas/*.xsd)")
    parser.add_argument("--out", help="folder that receives <folder>/ of each schema")
    parser.add_argument("--table", metavar="SCHEMA",
                        help="print the children the generator reads from SCHEMA; write nothing")
    parser.add_argument("--clang-format", metavar="EXE",
                        help="the clang-format %d to use (default: looked up on PATH)"
                        % CLANG_FORMAT_MAJOR)
    args = parser.parse_args(argv)
    if args.table and (args.schemas or args.out):
        parser.error("--table takes one schema and no --out")
    try:
        run(args)
    except (SchemaError, FormatError, ET.ParseError, OSError) as e:
        print("wagemill_gen.py: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
