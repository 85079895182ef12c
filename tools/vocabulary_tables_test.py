"""The generator's reading of schemas/*.xsd against the vocabularies' published tables.

The schemas are typed in by hand, and so are the tables under tests/testdata/vocabulary/: two
independent transcriptions of the same published element tables. A row mistyped into either
shows up here as a difference. The vocabularies' own summary figures (children per type and per
value class, the complex children, the recurring names) are a third, coarser transcription and
are checked against both.

Run from tools/: python3 -m unittest -v vocabulary_tables_test
"""

import functools
import os
import subprocess
import sys
import unittest
from collections import Counter, namedtuple

TOOLS = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(TOOLS)
GENERATOR = os.path.join(TOOLS, "wagemill_gen.py")
TABLES = os.path.join(REPO, "tests", "testdata", "vocabulary")
VOCABULARIES = ("PayrollFormInfo", "W2Batch")

COLUMNS = ("type", "element", "order", "stem", "value_class", "min", "max", "node")
HEADER = "# " + "\t".join(COLUMNS)
Row = namedtuple("Row", COLUMNS)


# ------------------------------------------------------------------------------------------
# Reading and comparing tables


def parse_table(text, source):
    """The rows of a table in the common layout. Comment lines start with '#'."""
    rows = []
    header_seen = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("#"):
            if line.rstrip() == HEADER:
                header_seen = True
            elif line.startswith("# type"):
                raise ValueError(f"{source}:{number}: header {line!r}, expected {HEADER!r}")
            continue
        if not line.strip():
            continue
        if not header_seen:
            raise ValueError(f"{source}:{number}: row before the header line {HEADER!r}")
        fields = line.split("\t")
        if len(fields) != len(COLUMNS):
            raise ValueError(f"{source}:{number}: {len(fields)} columns, expected "
                             f"{len(COLUMNS)}: {line!r}")
        rows.append(Row(*fields))
    if not header_seen:
        raise ValueError(f"{source}: no header line {HEADER!r}")
    return rows


@functools.lru_cache(maxsize=None)
def table_rows(vocabulary):
    path = os.path.join(TABLES, vocabulary + ".tsv")
    with open(path, encoding="utf-8") as f:
        return tuple(parse_table(f.read(), path))


@functools.lru_cache(maxsize=None)
def generator_rows(vocabulary):
    schema = os.path.join(REPO, "schemas", vocabulary + ".xsd")
    done = subprocess.run([sys.executable, GENERATOR, "--table", schema], cwd=REPO,
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise AssertionError(f"{vocabulary}: wagemill_gen.py --table {schema} exited with "
                             f"{done.returncode}:\n{done.stderr}")
    return tuple(parse_table(done.stdout, f"wagemill_gen.py --table {schema}"))


def alphabetical(name):
    return (name.lower(), name)


def keyed(vocabulary, rows, source, problems):
    by_key = {}
    for row in rows:
        key = (row.type, row.element)
        if key in by_key:
            problems.append(f"{vocabulary}: {row.type}/{row.element}: listed twice in {source}")
        by_key.setdefault(key, row)
    return by_key


def expected_positions(table):
    """(type, element) -> the order the generator must report, from the table's rows.

    A numbered row keeps its number; the dashed element rows of a type follow its numbered
    rows, alphabetically, one position each; an attribute has no position.
    """
    expected = {}
    for type_name in dict.fromkeys(row.type for row in table):
        rows = [row for row in table if row.type == type_name]
        numbered = [row for row in rows if row.node == "element" and row.order != "-"]
        dashed = sorted((row for row in rows if row.node == "element" and row.order == "-"),
                        key=lambda row: alphabetical(row.element))
        for row in numbered:
            expected[(type_name, row.element)] = (row.order, f"table {row.order}")
        for index, row in enumerate(dashed):
            position = str(len(numbered) + 1 + index)
            expected[(type_name, row.element)] = (
                position, f"dashed in the table, so {position} (after the {len(numbered)} "
                f"numbered rows, alphabetically among {len(dashed)} dashed)")
        for row in rows:
            if row.node == "attribute":
                expected[(type_name, row.element)] = ("-", "table '-' (an attribute)")
    return expected


def compare(vocabulary, table, generated):
    """Every difference between a table and the generator's output, as one message each."""
    problems = []
    want = keyed(vocabulary, table, "the table", problems)
    got = keyed(vocabulary, generated, "the generator's output", problems)
    for key in want.keys() - got.keys():
        problems.append(f"{vocabulary}: {key[0]}/{key[1]}: in the table, missing from the "
                        f"generator's output")
    for key in got.keys() - want.keys():
        problems.append(f"{vocabulary}: {key[0]}/{key[1]}: in the generator's output, not in "
                        f"the table")
    positions = expected_positions(table)
    for key in sorted(want.keys() & got.keys()):
        w, g = want[key], got[key]
        for field in ("stem", "value_class", "min", "max", "node"):
            if getattr(w, field) != getattr(g, field):
                problems.append(f"{vocabulary}: {key[0]}/{key[1]}: {field}: table "
                                f"{getattr(w, field)!r}, generator {getattr(g, field)!r}")
        position, reading = positions[key]
        if g.order != position:
            problems.append(f"{vocabulary}: {key[0]}/{key[1]}: order: {reading}, generator "
                            f"{g.order!r}")
    return sorted(problems)


# ------------------------------------------------------------------------------------------
# The vocabularies' summary figures, copied from the text around their tables. Each check takes
# a table's rows and returns its problems.

UNBOUNDED = "unbounded"


def children_per_type(expected, total):
    def check(rows):
        problems = []
        counts = Counter(row.type for row in rows)
        for type_name in sorted(expected.keys() | counts.keys()):
            if counts[type_name] != expected.get(type_name, 0):
                problems.append(f"{type_name}: {counts[type_name]} children, the vocabulary "
                                f"gives {expected.get(type_name, 0)}")
        if len(rows) != total:
            problems.append(f"{len(rows)} children in all, the vocabulary gives {total}")
        return problems
    return check


def children_per_value_class(expected):
    def check(rows):
        counts = Counter(row.value_class for row in rows)
        return [f"{value_class}: {counts[value_class]} children, the vocabulary gives "
                f"{expected.get(value_class, 0)}"
                for value_class in sorted(expected.keys() | counts.keys())
                if counts[value_class] != expected.get(value_class, 0)]
    return check


def simple_and_complex(simple, complex_count, complex_types):
    def check(rows):
        got_complex = sum(row.value_class in complex_types for row in rows)
        if (len(rows) - got_complex, got_complex) == (simple, complex_count):
            return []
        return [f"{len(rows) - got_complex} simple and {got_complex} complex children, the "
                f"vocabulary gives {simple} and {complex_count}"]
    return check


def complex_children(expected):
    """expected: (parent, element, element type, min, max) for every complex child."""
    def check(rows):
        complex_types = {parent for parent, *_ in expected} | {t for _, _, t, _, _ in expected}
        got = {(row.type, row.element, row.value_class, row.min, row.max)
               for row in rows if row.value_class in complex_types}
        return ([f"{p}/{e}: {t} {lo}..{hi} is not in the type tree" for p, e, t, lo, hi in
                 sorted(got - set(expected))] +
                [f"{p}/{e}: type tree gives {t} {lo}..{hi}, not found so" for p, e, t, lo, hi in
                 sorted(set(expected) - got)])
    return check


def value_class_members(expected):
    """expected: value class -> every (type, element) of that class."""
    def check(rows):
        problems = []
        for value_class, members in expected.items():
            got = {(row.type, row.element) for row in rows if row.value_class == value_class}
            for t, e in sorted(got - members):
                problems.append(f"{t}/{e}: {value_class}, which the vocabulary does not list")
            for t, e in sorted(members - got):
                problems.append(f"{t}/{e}: the vocabulary lists it as {value_class}, it is "
                                f"{classes_of(rows, t, e)}")
        return problems
    return check


def classes_of(rows, type_name, element):
    found = [row.value_class for row in rows if (row.type, row.element) == (type_name, element)]
    return " and ".join(found) if found else "absent"


def value_classes_in_use(names):
    def check(rows):
        used = {row.value_class for row in rows}
        return ([f"{c}: in use, which the vocabulary does not give" for c in sorted(used - names)]
                + [f"{c}: the value class of no child" for c in sorted(names - used)])
    return check


def placed(expected):
    """expected: (type, element) -> value class, for the children the text places."""
    def check(rows):
        return [f"{t}/{e}: {classes_of(rows, t, e)}, the vocabulary gives {c}"
                for (t, e), c in sorted(expected.items()) if classes_of(rows, t, e) != c]
    return check


def bounds(exceptions):
    """exceptions: element -> (min, max) for the elements whose bounds are not 1..1."""
    def check(rows):
        return [f"{row.type}/{row.element}: {row.min}..{row.max}, the vocabulary gives "
                f"{'..'.join(exceptions.get(row.element, ('1', '1')))}" for row in rows
                if (row.min, row.max) != exceptions.get(row.element, ("1", "1"))]
    return check


def stems(expected):
    """expected: (type, element) -> stem, for every row whose stem is not its element name."""
    def check(rows):
        problems = []
        got = {(row.type, row.element): row.stem for row in rows if row.stem != "-"}
        for key in sorted(got.keys() | expected.keys()):
            if got.get(key, "-") != expected.get(key, "-"):
                problems.append(f"{key[0]}/{key[1]}: stem {got.get(key, '-')!r}, the "
                                f"vocabulary gives {expected.get(key, '-')!r}")
        # An element with a stem of its own lends its name to no accessor of its type.
        for type_name, element in expected:
            for row in rows:
                if row.type == type_name and (row.stem if row.stem != "-" else
                                              row.element) == element:
                    problems.append(f"{type_name}/{row.element}: accessors named {element}")
        return problems
    return check


def attributes(expected):
    """expected: (type, name, value class, min, max) for every attribute."""
    def check(rows):
        got = {(row.type, row.element, row.value_class, row.min, row.max)
               for row in rows if row.node == "attribute"}
        odd = [f"{row.type}/{row.element}: node {row.node!r}" for row in rows
               if row.node not in ("element", "attribute")]
        return (odd + [f"{t}/{n}: attribute {c} {lo}..{hi}, the vocabulary has no such "
                       f"attribute" for t, n, c, lo, hi in sorted(got - set(expected))] +
                [f"{t}/{n}: the vocabulary gives an attribute {c} {lo}..{hi}, not found so"
                 for t, n, c, lo, hi in sorted(set(expected) - got)])
    return check


def recurring_names(expected):
    """expected: element -> {type: (value class, min, max)}, every name found in two types."""
    def check(rows):
        problems = []
        types_of = {}
        for row in rows:
            types_of.setdefault(row.element, {})[row.type] = (row.value_class, row.min, row.max)
        for element, found in sorted(types_of.items()):
            if len(found) > 1 and element not in expected:
                problems.append(f"{element}: recurs in {', '.join(sorted(found))}, which the "
                                f"vocabulary's list of recurring names does not hold")
        for element, listed in sorted(expected.items()):
            found = types_of.get(element, {})
            for type_name in sorted(listed.keys() | found.keys()):
                if found.get(type_name) != listed.get(type_name):
                    problems.append(f"{type_name}/{element}: {found.get(type_name, 'absent')}, "
                                    f"the recurring names give "
                                    f"{listed.get(type_name, 'absent')}")
        return problems
    return check


ALL = object()


def required(expected):
    """expected: type -> the names of its required elements, or ALL, or a count."""
    def check(rows):
        problems = []
        for type_name, names in expected.items():
            own = [row for row in rows if row.type == type_name]
            got = {row.element for row in own if row.min == "1"}
            if names is ALL:
                names = {row.element for row in own}
            if isinstance(names, int):
                if len(got) != names:
                    problems.append(f"{type_name}: {len(got)} required elements, the "
                                    f"vocabulary gives {names}")
                continue
            for element in sorted(got - names):
                problems.append(f"{type_name}/{element}: min 1, the vocabulary has it optional")
            for element in sorted(names - got):
                problems.append(f"{type_name}/{element}: not required, the vocabulary has it "
                                f"required")
        return problems
    return check


def alike(type_names, entry):
    return {type_name: entry for type_name in type_names}


PAYROLL_FORM_INFO_TYPES = {
    "CCompanyInfoType": 46, "CEmployeeInfoType": 32, "CFederalTotalsType": 20,
    "CPaidPreparerInfoType": 20, "CTaxItemTotalsType": 19, "CFormInfoType": 13,
    "CEmpSummaryType": 10, "CTaxItemInfoType": 9, "CComplianceItemSettingType": 7,
    "CPaymentInfoType": 5, "CPayrollFormInfoType": 4, "CW2TotalsType": 4, "CBankInfoType": 3,
    "CEmpsWorkedType": 3, "CWorkedInfoType": 3, "COverpaymentPreferenceInfoType": 2,
}

PAYROLL_FORM_INFO_TYPE_TREE = [
    ("CPayrollFormInfoType", "FormInfo", "CFormInfoType", "1", "1"),
    ("CPayrollFormInfoType", "CompanyInfo", "CCompanyInfoType", "1", "1"),
    ("CPayrollFormInfoType", "EmployeeInfo", "CEmployeeInfoType", "0", UNBOUNDED),
    ("CPayrollFormInfoType", "PaidPreparerInfo", "CPaidPreparerInfoType", "0", "1"),
    ("CCompanyInfoType", "OverpaymentPreferenceInfo", "COverpaymentPreferenceInfoType", "0",
     "1"),
    ("CCompanyInfoType", "TaxItemInfo", "CTaxItemInfoType", "0", UNBOUNDED),
    ("CCompanyInfoType", "FederalTotals", "CFederalTotalsType", "1", UNBOUNDED),
    ("CCompanyInfoType", "W2Totals", "CW2TotalsType", "0", UNBOUNDED),
    ("CCompanyInfoType", "TaxItemTotals", "CTaxItemTotalsType", "0", UNBOUNDED),
    ("CCompanyInfoType", "PaymentInfo", "CPaymentInfoType", "0", UNBOUNDED),
    ("CCompanyInfoType", "EmpsWorked", "CEmpsWorkedType", "0", UNBOUNDED),
    ("CCompanyInfoType", "EmpSummary", "CEmpSummaryType", "0", UNBOUNDED),
    ("CCompanyInfoType", "ComplianceItemSetting", "CComplianceItemSettingType", "0",
     UNBOUNDED),
    ("CEmployeeInfoType", "WorkedInfo", "CWorkedInfoType", "0", UNBOUNDED),
    ("CEmployeeInfoType", "FederalTotals", "CFederalTotalsType", "1", UNBOUNDED),
    ("CEmployeeInfoType", "W2Totals", "CW2TotalsType", "0", UNBOUNDED),
    ("CEmployeeInfoType", "TaxItemTotals", "CTaxItemTotalsType", "0", UNBOUNDED),
    ("CEmployeeInfoType", "ComplianceItemSetting", "CComplianceItemSettingType", "0",
     UNBOUNDED),
    ("CPaidPreparerInfoType", "BankInfo", "CBankInfoType", "0", UNBOUNDED),
]


def members(type_name, *elements):
    return {(type_name, element) for element in elements}


# Every class but CSchemaString, with the elements the vocabulary names for it; CSchemaString
# holds everything else.
PAYROLL_FORM_INFO_VALUE_CLASS_MEMBERS = {
    "CAmountType": (
        members("CFederalTotalsType", "GrossPay", "NetPay", "SocialSecurityWages",
                "SocialSecurityLiability", "MedicareWages", "MedicareLiability",
                "FederalWages", "FederalWithholding", "TaxableFUTAWages", "TotalFUTAWages",
                "FUTALiability", "EIC", "SocialSecurityTips", "SocialSecurityWagesCompany",
                "COBRAAmount") |
        members("CTaxItemTotalsType", "TotalWagesAndTips", "TaxableWagesAndTips", "TotalTips",
                "TaxAmount", "HoursApplicable", "OvertimeHours", "RegularHours", "SickHours",
                "VacationHours", "DaysApplicable", "WeeksApplicable") |
        members("CEmployeeInfoType", "TotalGrossPay") |
        members("COverpaymentPreferenceInfoType", "Threshold") |
        members("CPaymentInfoType", "Amount") | members("CTaxItemInfoType", "Limit") |
        members("CW2TotalsType", "Amount")),
    "CSchemaBoolean": (
        members("CFormInfoType", "EFYes", "ExcludeWageDetail", "ExcludeWageDetailCheckBox") |
        members("CCompanyInfoType", "AppliedForEIN", "FinalFlag", "ExemptFlag", "CIRSDisc") |
        members("CTaxItemInfoType", "ElectronicPayer") |
        members("CEmpSummaryType", "IsStatutory", "HasPensionPlan") |
        members("CEmployeeInfoType", "SeasonalIndicator", "IsStatutory", "HasPensionPlan") |
        members("CWorkedInfoType", "Worked") | members("CPaidPreparerInfoType", "PaidPrepUse")),
    "CSchemaLong": (
        {(t, "TaxTableID") for t in ("CTaxItemInfoType", "CPaymentInfoType", "CEmpsWorkedType",
                                     "CWorkedInfoType", "CTaxItemTotalsType")} |
        {(t, "W2Code") for t in ("CTaxItemInfoType", "CTaxItemTotalsType")} |
        members("CCompanyInfoType", "OSPW2Count", "NumberOfEmployees") |
        members("CEmpsWorkedType", "NumEmps") |
        members("CEmployeeInfoType", "NumberOfExemptions") |
        members("CFederalTotalsType", "COBRAEmployees") | members("CW2TotalsType", "Code")),
    "CState50Type": (
        members("CCompanyInfoType", "LegalState", "MailingState") |
        members("CEmployeeInfoType", "State", "StateLived", "StateWorked") |
        members("CPaidPreparerInfoType", "State") | members("CTaxItemInfoType", "State")),
    "CEINType": members("CCompanyInfoType", "EmployerID") |
                members("CPaidPreparerInfoType", "FEIN"),
    "CDepositorType": members("CCompanyInfoType", "FWTDepositFrequency") |
                      members("CTaxItemInfoType", "DepositFrequency"),
    "CEmployeeTypeType": {(t, "EmployeeType") for t in ("CEmpSummaryType",
                                                        "CEmployeeInfoType")},
    "CGenderType": members("CEmployeeInfoType", "Gender"),
    "COverpaymentPreferenceType": members("COverpaymentPreferenceInfoType", "Preference"),
    "CSchemaDecimal": members("CTaxItemTotalsType", "TaxRate"),
}

PAYROLL_FORM_INFO_VALUE_CLASS_COUNTS = {
    "CSchemaString": 106, "CAmountType": 31, "CSchemaBoolean": 15, "CSchemaLong": 13,
    "CState50Type": 7, "CEINType": 2, "CDepositorType": 2, "CEmployeeTypeType": 2,
    "CGenderType": 1, "COverpaymentPreferenceType": 1, "CSchemaDecimal": 1,
    # the complex children, one count per element type
    "CFormInfoType": 1, "CCompanyInfoType": 1, "CEmployeeInfoType": 1,
    "CPaidPreparerInfoType": 1, "COverpaymentPreferenceInfoType": 1, "CTaxItemInfoType": 1,
    "CFederalTotalsType": 2, "CW2TotalsType": 2, "CTaxItemTotalsType": 2,
    "CPaymentInfoType": 1, "CEmpsWorkedType": 1, "CEmpSummaryType": 1,
    "CComplianceItemSettingType": 2, "CWorkedInfoType": 1, "CBankInfoType": 1,
}

_ESE = ("CEmpSummaryType", "CEmployeeInfoType")
PAYROLL_FORM_INFO_RECURRING = {
    "State": {"CComplianceItemSettingType": ("CSchemaString", "1", "1"),
              "CTaxItemInfoType": ("CState50Type", "1", "1"),
              "CEmployeeInfoType": ("CState50Type", "0", "1"),
              "CPaidPreparerInfoType": ("CState50Type", "0", "1")},
    "TaxTableID": alike(("CTaxItemInfoType", "CPaymentInfoType", "CEmpsWorkedType",
                        "CWorkedInfoType", "CTaxItemTotalsType"), ("CSchemaLong", "1", "1")),
    **{name: alike(("CFederalTotalsType", "CPaymentInfoType", "CTaxItemTotalsType",
                   "CW2TotalsType"), ("CSchemaString", "1", "1"))
       for name in ("PeriodBeginDate", "PeriodEndDate")},
    **{name: alike(("CFederalTotalsType", "CTaxItemTotalsType"), ("CSchemaString", "0", "1"))
       for name in ("EarliestPayPeriodBeginDate", "LatestPayPeriodEndDate")},
    "Amount": alike(("CPaymentInfoType", "CW2TotalsType"), ("CAmountType", "1", "1")),
    "W2Code": alike(("CTaxItemInfoType", "CTaxItemTotalsType"), ("CSchemaLong", "0", "1")),
    "TestDate": alike(("CEmpsWorkedType", "CWorkedInfoType"), ("CSchemaString", "1", "1")),
    "PhoneNumber": alike(("CCompanyInfoType", "CEmployeeInfoType", "CPaidPreparerInfoType"),
                        ("CSchemaString", "0", "1")),
    **{name: alike(("CCompanyInfoType", "CPaidPreparerInfoType"), ("CSchemaString", "0", "1"))
       for name in ("FaxNumber", "EmailAddress")},
    "City": alike(("CEmployeeInfoType", "CPaidPreparerInfoType"), ("CSchemaString", "0", "1")),
    **{name: {"CEmpSummaryType": ("CSchemaString", "0", "1"),
              "CEmployeeInfoType": ("CSchemaString", "1", "1")}
       for name in ("EmployeeID", "FirstName", "LastName", "SSN")},
    **{name: {"CEmpSummaryType": ("CSchemaBoolean", "0", "1"),
              "CEmployeeInfoType": ("CSchemaBoolean", "1", "1")}
       for name in ("IsStatutory", "HasPensionPlan")},
    **{name: alike(_ESE, ("CSchemaString", "0", "1"))
       for name in ("MiddleInitial", "Suffix", "W3Set")},
    "EmployeeType": alike(_ESE, ("CEmployeeTypeType", "1", "1")),
    "FederalTotals": alike(("CCompanyInfoType", "CEmployeeInfoType"),
                          ("CFederalTotalsType", "1", UNBOUNDED)),
    **{name: alike(("CCompanyInfoType", "CEmployeeInfoType"), (name_type, "0", UNBOUNDED))
       for name, name_type in (("W2Totals", "CW2TotalsType"),
                               ("TaxItemTotals", "CTaxItemTotalsType"),
                               ("ComplianceItemSetting", "CComplianceItemSettingType"))},
}

PAYROLL_FORM_INFO_REQUIRED = {
    "CEmployeeInfoType": {"EmployeeID", "EmployeeListNumber", "SSN", "FirstName", "LastName",
                          "IsStatutory", "HasPensionPlan", "EmployeeType",
                          "NumberOfExemptions", "TotalGrossPay", "FederalTotals"},
    "CEmpSummaryType": {"EmployeeType"},
    "CFederalTotalsType": 16,
    "CPaidPreparerInfoType": set(), "CBankInfoType": set(),
    "COverpaymentPreferenceInfoType": ALL, "CPaymentInfoType": ALL, "CEmpsWorkedType": ALL,
    "CWorkedInfoType": ALL, "CW2TotalsType": ALL,
}

W2_BATCH_TYPES = {"CW2BatchType": 3, "CW3FormType": 5, "CW2MemberType": 2}

FACTS = {
    "PayrollFormInfo": [
        ("children per type", children_per_type(PAYROLL_FORM_INFO_TYPES, 200)),
        ("children per value class",
         children_per_value_class(PAYROLL_FORM_INFO_VALUE_CLASS_COUNTS)),
        ("simple and complex children",
         simple_and_complex(181, 19, set(PAYROLL_FORM_INFO_TYPES))),
        ("complex children", complex_children(PAYROLL_FORM_INFO_TYPE_TREE)),
        ("elements of each value class",
         value_class_members(PAYROLL_FORM_INFO_VALUE_CLASS_MEMBERS)),
        ("accessor stems", stems({("CEmployeeInfoType", "SeasonalIndicator"): "IsSeasonal"})),
        ("no attributes", attributes([])),
        ("names that recur", recurring_names(PAYROLL_FORM_INFO_RECURRING)),
        ("required elements", required(PAYROLL_FORM_INFO_REQUIRED)),
    ],
    "W2Batch": [
        ("children per type", children_per_type(W2_BATCH_TYPES, 10)),
        ("simple and complex children",
         simple_and_complex(8, 2, set(W2_BATCH_TYPES))),
        ("complex children",
         complex_children([("CW2BatchType", "W3Form", "CW3FormType", "1", "1"),
                           ("CW2BatchType", "W2Member", "CW2MemberType", "1", UNBOUNDED)])),
        ("value classes in use",
         value_classes_in_use({"CSchemaString", "CSchemaBoolean", "CSchemaUnsignedInt",
                               "CSchemaDate", "CEINType", "CSSNType", "CKindOfPayerType",
                               "CW3FormType", "CW2MemberType"})),
        ("value classes the text places",
         placed({("CW2BatchType", "Version"): "CSchemaString",
                 ("CW3FormType", "FinalReturnInd"): "CSchemaBoolean",
                 ("CW3FormType", "TaxPeriodEnd"): "CSchemaDate",
                 ("CW3FormType", "EIN"): "CEINType"})),
        ("accessor stems", stems({})),
        ("the one attribute", attributes([("CW2BatchType", "Version", "CSchemaString", "1",
                                           "1")])),
        ("bounds other than 1..1",
         bounds({"W2Member": ("1", UNBOUNDED), "FinalReturnInd": ("0", "1")})),
    ],
}


# ------------------------------------------------------------------------------------------
# Tests


class TheTableFilesAreWellFormed(unittest.TestCase):
    """The transcriptions' own shape, which compare() takes for granted."""

    def test_each_type_lists_numbered_rows_from_1_then_dashed_rows_alphabetically(self):
        for vocabulary in VOCABULARIES:
            rows = table_rows(vocabulary)
            for type_name in dict.fromkeys(row.type for row in rows):
                with self.subTest(vocabulary=vocabulary, type=type_name):
                    own = [row for row in rows if row.type == type_name and
                           row.node == "element"]
                    numbered = [row.order for row in own if row.order != "-"]
                    dashed = [row.element for row in own if row.order == "-"]
                    self.assertEqual(numbered, [str(n) for n in range(1, len(numbered) + 1)])
                    self.assertEqual([row.order for row in own],
                                     numbered + ["-"] * len(dashed), "numbered rows first")
                    self.assertEqual(dashed, sorted(dashed, key=alphabetical))
                    self.assertEqual(len({row.element for row in own}), len(own))

    def test_fields_take_their_values_from_the_allowed_sets(self):
        for vocabulary in VOCABULARIES:
            for row in table_rows(vocabulary):
                with self.subTest(vocabulary=vocabulary, type=row.type, element=row.element):
                    self.assertIn(row.min, ("0", "1"))
                    self.assertIn(row.max, ("1", UNBOUNDED))
                    self.assertIn(row.node, ("element", "attribute"))
                    self.assertTrue(row.type.startswith("C") and row.type.endswith("Type"))
                    self.assertTrue(row.value_class.startswith("C"), row.value_class)


class TheGeneratorMatchesTheTables(unittest.TestCase):

    def test_rows_agree(self):
        for vocabulary in VOCABULARIES:
            with self.subTest(vocabulary=vocabulary):
                problems = compare(vocabulary, table_rows(vocabulary),
                                   generator_rows(vocabulary))
                self.assertEqual(problems, [], f"{len(problems)} differences:\n" +
                                 "\n".join(problems))


class BothAgreeWithTheSummaryFigures(unittest.TestCase):

    def test_summary_figures(self):
        for vocabulary in VOCABULARIES:
            sources = (("the table file", lambda v=vocabulary: table_rows(v)),
                       ("the generator's output", lambda v=vocabulary: generator_rows(v)))
            for source, rows in sources:
                for fact, check in FACTS[vocabulary]:
                    with self.subTest(vocabulary=vocabulary, source=source, fact=fact):
                        problems = check(list(rows()))
                        self.assertEqual(problems, [], f"{vocabulary}, {source}, {fact}:\n" +
                                         "\n".join(problems))


def changed(rows, type_name, element, **fields):
    out = [row._replace(**fields) if (row.type, row.element) == (type_name, element) else row
           for row in rows]
    assert out != list(rows), f"{type_name}/{element} not in the rows, or already so"
    return out


def dropped(rows, type_name, element):
    out = [row for row in rows if (row.type, row.element) != (type_name, element)]
    assert len(out) == len(rows) - 1, f"{type_name}/{element} not in the rows"
    return out


def added(rows, row):
    return list(rows) + [row]


def swapped_orders(rows, type_name, first, second):
    by_name = {row.element: row.order for row in rows if row.type == type_name}
    out = [row._replace(order=by_name[second if row.element == first else first])
           if row.type == type_name and row.element in (first, second) else row
           for row in rows]
    return out


class TheComparisonBites(unittest.TestCase):
    """Each case alters a copy of the generator's output in one row; compare() must report a
    problem it did not report before, naming that row."""

    CASES = [
        ("max changed", "W2Batch", "CW2BatchType", "W2Member",
         lambda rows: changed(rows, "CW2BatchType", "W2Member", max="1")),
        ("min changed", "W2Batch", "CW3FormType", "FinalReturnInd",
         lambda rows: changed(rows, "CW3FormType", "FinalReturnInd", min="1")),
        ("value class changed", "W2Batch", "CW3FormType", "OtherEIN",
         lambda rows: changed(rows, "CW3FormType", "OtherEIN", value_class="CSchemaString")),
        ("stem given", "W2Batch", "CW2MemberType", "RecNum",
         lambda rows: changed(rows, "CW2MemberType", "RecNum", stem="RecordNumber")),
        ("attribute made an element", "W2Batch", "CW2BatchType", "Version",
         lambda rows: changed(rows, "CW2BatchType", "Version", node="element")),
        ("numbered rows swapped", "W2Batch", "CW3FormType", "TaxPeriodEnd",
         lambda rows: swapped_orders(rows, "CW3FormType", "TaxPeriodEnd", "KindOfPayer")),
        ("row dropped", "W2Batch", "CW2MemberType", "SSN",
         lambda rows: dropped(rows, "CW2MemberType", "SSN")),
        ("row added", "W2Batch", "CW2MemberType", "Extra",
         lambda rows: added(rows, Row("CW2MemberType", "Extra", "3", "-", "CSchemaString", "0",
                                      "1", "element"))),
        ("dashed rows swapped", "PayrollFormInfo", "CPaymentInfoType", "PeriodEndDate",
         lambda rows: swapped_orders(rows, "CPaymentInfoType", "PeriodEndDate", "TaxTableID")),
        ("stem lost", "PayrollFormInfo", "CEmployeeInfoType", "SeasonalIndicator",
         lambda rows: changed(rows, "CEmployeeInfoType", "SeasonalIndicator", stem="-")),
        ("state class swapped", "PayrollFormInfo", "CComplianceItemSettingType", "State",
         lambda rows: changed(rows, "CComplianceItemSettingType", "State",
                              value_class="CState50Type")),
    ]

    def test_an_altered_row_is_reported(self):
        for name, vocabulary, type_name, element, alter in self.CASES:
            with self.subTest(name):
                table = table_rows(vocabulary)
                generated = generator_rows(vocabulary)
                before = set(compare(vocabulary, table, generated))
                after = set(compare(vocabulary, table, alter(generated)))
                new = after - before
                self.assertTrue(new, f"{name}: nothing reported")
                self.assertTrue(all(f"{vocabulary}: {type_name}/" in p for p in new), new)
                self.assertTrue(any(f"/{element}:" in p for p in new), new)

    def test_the_summary_figures_catch_a_change_that_the_table_shares(self):
        # A row typed wrongly into both transcriptions alike passes compare(); the figures are
        # the net for that.
        cases = [
            ("PayrollFormInfo", "children per value class",
             lambda rows: changed(rows, "CTaxItemTotalsType", "TaxRate",
                                  value_class="CAmountType")),
            ("PayrollFormInfo", "complex children",
             lambda rows: changed(rows, "CEmployeeInfoType", "FederalTotals", min="0")),
            ("PayrollFormInfo", "elements of each value class",
             lambda rows: changed(changed(rows, "CEmployeeInfoType", "StateLived",
                                          value_class="CSchemaString"),
                                  "CEmployeeInfoType", "City", value_class="CState50Type")),
            ("PayrollFormInfo", "names that recur",
             lambda rows: changed(rows, "CPaidPreparerInfoType", "City", min="1")),
            ("PayrollFormInfo", "required elements",
             lambda rows: changed(rows, "CEmployeeInfoType", "JobTitle", min="1")),
            ("PayrollFormInfo", "accessor stems",
             lambda rows: changed(rows, "CEmployeeInfoType", "SeasonalIndicator",
                                  stem="SeasonalIndicator")),
            ("PayrollFormInfo", "children per type",
             lambda rows: dropped(rows, "CBankInfoType", "AccountType")),
            ("PayrollFormInfo", "simple and complex children",
             lambda rows: changed(rows, "CCompanyInfoType", "EmpsWorked",
                                  value_class="CSchemaLong")),
            ("W2Batch", "bounds other than 1..1",
             lambda rows: changed(rows, "CW3FormType", "EIN", min="0")),
            ("W2Batch", "simple and complex children",
             lambda rows: changed(rows, "CW2BatchType", "W3Form", value_class="CSchemaString")),
            ("W2Batch", "value classes in use",
             lambda rows: changed(rows, "CW2BatchType", "Version", value_class="CVersionType")),
            ("W2Batch", "value classes the text places",
             lambda rows: changed(rows, "CW3FormType", "TaxPeriodEnd",
                                  value_class="CSchemaString")),
            ("W2Batch", "the one attribute",
             lambda rows: changed(rows, "CW2BatchType", "Version", min="0")),
        ]
        for vocabulary, fact, alter in cases:
            check = dict(FACTS[vocabulary])[fact]
            with self.subTest(vocabulary=vocabulary, fact=fact):
                self.assertEqual(check(list(table_rows(vocabulary))), [])
                self.assertNotEqual(check(alter(table_rows(vocabulary))), [])

    def test_a_malformed_output_is_refused(self):
        good = HEADER + "\nCW2MemberType\tSSN\t1\t-\tCSSNType\t1\t1\telement\n"
        self.assertEqual(len(parse_table(good, "text")), 1)
        for text in ("CW2MemberType\tSSN\t1\t-\tCSSNType\t1\t1\telement\n",
                     good.replace("\t1\telement", "\telement"),
                     good.replace("value_class", "class")):
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    parse_table(text, "text")


if __name__ == "__main__":
    unittest.main()
