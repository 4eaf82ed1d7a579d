// Listing TI BASIC and Extended BASIC programs: the real recording's
// program, the corpus programs, and programs made here byte by byte.
#include <gtest/gtest.h>

#include "formats/disk_image.hpp"
#include "formats/fiad_file.hpp"
#include "formats/tifiles.hpp"
#include "listing/listing.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

using listing::list_program;
using listing::NotAProgram;

// Token values, named as LIST shows them.
enum : uint8_t {
    ELSE = 0x81, SEP = 0x82, TAIL = 0x83, IF = 0x84, GO = 0x85, GOTO = 0x86, GOSUB = 0x87, RETURN = 0x88, DEF = 0x89,
    DIM = 0x8A, END = 0x8B, FOR = 0x8C, LET = 0x8D, BREAK = 0x8E, INPUT = 0x92, DATA = 0x93, RESTORE = 0x94,
    RANDOMIZE = 0x95, NEXT = 0x96, READ = 0x97, STOP = 0x98, REM = 0x9A, ON = 0x9B, PRINT = 0x9C, CALL = 0x9D,
    OPTION = 0x9E, OPEN = 0x9F, CLOSE = 0xA0, SUB = 0xA1, DISPLAY = 0xA2, IMAGE = 0xA3, ACCEPT = 0xA4, ERROR = 0xA5,
    WARNING = 0xA6, SUBEXIT = 0xA7, SUBEND = 0xA8, RUN = 0xA9, LINPUT = 0xAA, THEN = 0xB0, TO = 0xB1, STEP = 0xB2,
    COMMA = 0xB3, SEMI = 0xB4, COLON = 0xB5, RPAREN = 0xB6, LPAREN = 0xB7, AMP = 0xB8, OR = 0xBA, AND = 0xBB,
    NOT = 0xBD, EQ = 0xBE, LT = 0xBF, GT = 0xC0, PLUS = 0xC1, MINUS = 0xC2, TIMES = 0xC3, QUOTED = 0xC7,
    UNQUOTED = 0xC8, LINE = 0xC9, EOF_ = 0xCA, ABS = 0xCB, INT = 0xCF, CHR = 0xD6, RND = 0xD7, SEG = 0xD8, ASC = 0xDC,
    REC = 0xDE, DIGIT = 0xE9, UALPHA = 0xEA, SIZE = 0xEB, ALL = 0xEC, USING = 0xED, BEEP = 0xEE, ERASE = 0xEF,
    AT = 0xF0, BASE = 0xF1, INTERNAL = 0xF5, SEQUENTIAL = 0xF6, OUTPUT = 0xF7, APPEND_ = 0xF9, FIXED = 0xFA,
    PERMANENT = 0xFB, TAB = 0xFC, HASH = 0xFD, VALIDATE = 0xFE
};

using Bytes = std::vector<uint8_t>;

Bytes str(uint8_t kind, const std::string& s) {
    Bytes b(2 + s.size());
    b[0] = kind;
    b[1] = static_cast<uint8_t>(s.size());
    std::copy(s.begin(), s.end(), b.begin() + 2);
    return b;
}
Bytes num(const std::string& s) { return str(UNQUOTED, s); }
Bytes quoted(const std::string& s) { return str(QUOTED, s); }
Bytes line_ref(int n) { return {LINE, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Line {
    int number;
    Bytes tokens;
};

// The program as the TI saves it: the header, the line table (highest line
// number first), the lines, ending at address 0x3FFF.
Bytes program(std::vector<Line> lines, bool protect = false) {
    Bytes body_lines;
    std::vector<size_t> offsets;  // of each line's first token within the lines part
    for (const auto& l : lines) {
        body_lines.push_back(static_cast<uint8_t>(l.tokens.size() + 1));
        offsets.push_back(body_lines.size());
        body_lines.insert(body_lines.end(), l.tokens.begin(), l.tokens.end());
        body_lines.push_back(0);
    }
    const int table = 4 * static_cast<int>(lines.size());
    const int size = table + static_cast<int>(body_lines.size());
    const int first = 0x4000 - size, table_last = first + table - 1, last = 0x3FFF;
    const int bounds = table_last ^ first;
    const int check = protect ? (-bounds) & 0xFFFF : bounds;
    Bytes out;
    for (int w : {check, table_last, first, last}) {
        out.push_back(static_cast<uint8_t>(w >> 8));
        out.push_back(static_cast<uint8_t>(w));
    }
    for (size_t i = lines.size(); i-- > 0;) {
        const int address = first + table + static_cast<int>(offsets[i]);
        for (int w : {lines[i].number, address}) {
            out.push_back(static_cast<uint8_t>(w >> 8));
            out.push_back(static_cast<uint8_t>(w));
        }
    }
    out.insert(out.end(), body_lines.begin(), body_lines.end());
    return out;
}

struct ListCase {
    const char* name;
    Bytes tokens;
    const char* expected;  // the statement part of line 100
};

class ListLine : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListLine, IsListedAsTheCommunitysListerPrintsIt) {
    const auto& c = GetParam();
    const auto l = list_program(program({{100, c.tokens}}));
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0], std::string("100 ") + c.expected);
    EXPECT_FALSE(l.protected_program);
}

const ListCase LINE_CASES[] = {
    {"keywords_operators_numbers", cat({{FOR}, text("I"), {EQ}, num("1"), {TO}, num("10"), {STEP}, {MINUS}, num("2")}),
     "FOR I=1 TO 10 STEP -2"},
    {"line_number_references", cat({{IF}, text("A"), {LT, GT}, text("B"), {THEN}, line_ref(200), {ELSE}, line_ref(32767)}),
     "IF A<>B THEN 200 ELSE 32767"},
    {"functions_against_their_parenthesis",
     cat({text("A$"), {EQ, SEG, LPAREN}, text("B$"), {COMMA}, num("1"), {COMMA, INT, LPAREN, RND, TIMES}, num("3"),
          {RPAREN, RPAREN, AMP, CHR, LPAREN}, num("65"), {RPAREN}}),
     "A$=SEG$(B$,1,INT(RND*3))&CHR$(65)"},
    {"word_after_parenthesis_and_not",
     cat({{IF, LPAREN}, text("X"), {GT}, num("0"), {RPAREN, AND, NOT}, text("Y"), {THEN}, line_ref(5)}),
     "IF (X>0)AND NOT Y THEN 5"},
    {"quoted_string_with_doubled_quotes", cat({{PRINT}, quoted("SAY \"HI\""), {SEMI, TAB, LPAREN}, num("5"), {RPAREN}}),
     "PRINT \"SAY \"\"HI\"\"\";TAB(5)"},
    {"unquoted_strings", cat({{DATA}, num("1"), {COMMA}, str(UNQUOTED, "HELLO"), {COMMA}, num("-2.5E3")}),
     "DATA 1,HELLO,-2.5E3"},
    {"call_with_arguments", cat({{CALL}, str(UNQUOTED, "HCHAR"), {LPAREN}, num("1"), {COMMA}, num("2"), {COMMA},
                                 num("42"), {RPAREN}}),
     "CALL HCHAR(1,2,42)"},
    {"colons_kept_apart", cat({{PRINT}, quoted("A"), {COLON, COLON, COLON}, quoted("B")}), "PRINT \"A\": : :\"B\""},
    {"colon_after_keyword", cat({{PRINT, COLON}, quoted("X")}), "PRINT :\"X\""},
    {"statement_separator", cat({{CALL}, str(UNQUOTED, "CLEAR"), {SEP, PRINT}, quoted("X"), {SEP, GOTO}, line_ref(100)}),
     "CALL CLEAR :: PRINT \"X\" :: GOTO 100"},
    {"separator_after_parenthesis", cat({{CALL}, str(UNQUOTED, "SCREEN"), {LPAREN}, num("2"), {RPAREN, SEP, IF}, text("K"),
                                          {EQ}, num("9"), {THEN}, line_ref(290), {ELSE, GOSUB}, line_ref(560)}),
     "CALL SCREEN(2):: IF K=9 THEN 290 ELSE GOSUB 560"},
    {"tail_remark", cat({text("A"), {EQ}, num("1"), {TAIL}, text(" SET A :: \"not\" PRINT")}), "A=1 ! SET A :: \"not\" PRINT"},
    {"remark_as_typed", cat({{REM}, text(" HELLO  WORLD ")}), "REM HELLO  WORLD "},
    {"file_attributes", cat({{OPEN, HASH}, num("1"), {COLON}, quoted("DSK1.X"), {COMMA, APPEND_, COMMA, FIXED}, num("80")}),
     "OPEN #1:\"DSK1.X\",APPEND,FIXED 80"},
    {"extended_basic_display",
     cat({{DISPLAY, AT, LPAREN}, num("1"), {COMMA}, num("2"), {RPAREN, ERASE, ALL, COLON}, quoted("X"), {SEP, ACCEPT, AT,
          LPAREN}, num("3"), {COMMA}, num("4"), {RPAREN, VALIDATE, LPAREN, DIGIT, RPAREN, SIZE, LPAREN}, num("2"),
          {RPAREN, COLON}, text("N")}),
     "DISPLAY AT(1,2)ERASE ALL:\"X\" :: ACCEPT AT(3,4)VALIDATE(DIGIT)SIZE(2):N"},
    {"function_before_a_name", cat({text("X"), {EQ, ABS}, text("Y")}), "X=ABS Y"},
    {"control_and_high_characters", cat({{PRINT}, quoted(std::string("A\x01\x7F\x9A\\x\\", 7))}),
     R"(PRINT "A\x01\x7f\x9a\\x\")"},
    {"token_that_is_none", cat({text("X"), {0xAB}, {END}}), "X\\xab END"},
    {"dim_and_gosub", cat({{DIM}, text("A"), {LPAREN}, num("10"), {RPAREN, SEP, GOSUB}, line_ref(300)}),
     "DIM A(10):: GOSUB 300"},
    {"input_with_prompt", cat({{INPUT}, quoted("NAME? "), {COLON}, text("N$"), {SEP, NEXT}, text("I")}),
     "INPUT \"NAME? \":N$ :: NEXT I"},
    {"plus", cat({text("A"), {EQ}, text("A"), {PLUS}, num("1")}), "A=A+1"},

    // Statement keywords carry their blank, before a sign too, but not at the end of the line.
    {"file_options_have_no_blank_of_their_own",
     cat({{OPEN, HASH}, num("1"), {COLON}, quoted("CS1"), {COMMA, SEQUENTIAL, COMMA, OUTPUT, COMMA, FIXED}, num("192"),
          {COMMA, INTERNAL, COMMA, PERMANENT}}),
     "OPEN #1:\"CS1\",SEQUENTIAL,OUTPUT,FIXED 192,INTERNAL,PERMANENT"},
    {"input_as_a_file_mode", cat({{OPEN, HASH}, num("1"), {COLON}, quoted("CS1"), {COMMA, INTERNAL, COMMA, INPUT,
                                   COMMA, FIXED}, num("192")}),
     "OPEN #1:\"CS1\",INTERNAL,INPUT ,FIXED 192"},
    {"statement_keeps_its_blank_before_a_sign",
     cat({{PRINT, COMMA, COMMA}, quoted("X"), {SEP, INPUT, COMMA}, text("A"), {SEP, PRINT, SEMI}, text("B")}),
     "PRINT ,,\"X\" :: INPUT ,A :: PRINT ;B"},
    {"keyword_at_the_end_of_the_line", cat({{IF}, text("A"), {THEN, RETURN}}), "IF A THEN RETURN"},
    {"statements_in_a_row", cat({{LET}, text("A"), {EQ}, num("1"), {SEP, RANDOMIZE, SEP, READ}, text("A"), {COMMA},
                                  text("B$"), {SEP, STOP}}),
     "LET A=1 :: RANDOMIZE :: READ A,B$ :: STOP"},
    {"then_and_else_with_statements",
     cat({{IF}, text("X"), {THEN, PRINT}, quoted("A"), {ELSE, PRINT}, quoted("B")}),
     "IF X THEN PRINT \"A\" ELSE PRINT \"B\""},

    // Line numbers after the keywords that take them.
    {"go_to_and_go_sub", cat({{ON}, text("X"), {GO, SUB}, line_ref(10), {COMMA}, line_ref(20), {SEP, GO, TO},
                               line_ref(100)}),
     "ON X GO SUB 10,20 :: GO TO 100"},
    {"on_error_warning_and_return", cat({{ON, ERROR}, line_ref(500), {SEP, ON, WARNING, NEXT, SEP, RETURN, NEXT}}),
     "ON ERROR 500 :: ON WARNING NEXT :: RETURN NEXT"},
    {"restore_run_break", cat({{RESTORE}, line_ref(100), {SEP, RUN}, line_ref(200), {SEP, BREAK}, line_ref(10),
                                {COMMA}, line_ref(20), {SEP, ON, BREAK, STOP}}),
     "RESTORE 100 :: RUN 200 :: BREAK 10,20 :: ON BREAK STOP"},
    {"print_using", cat({{PRINT, USING}, line_ref(100), {COLON}, text("A"), {SEP, PRINT, USING}, quoted("##.#"),
                          {COLON}, text("B")}),
     "PRINT USING 100:A :: PRINT USING \"##.#\":B"},

    // Other keywords: set apart from a name, number or string before them, and
    // from a name, number or keyword after them; never from a sign.
    {"names_followed_by_keywords", cat({{IF}, text("A"), {OR}, text("B"), {AND, NOT}, text("C"), {THEN}, line_ref(10)}),
     "IF A OR B AND NOT C THEN 10"},
    {"numbers_and_strings_followed_by_keywords",
     cat({{IF}, text("A$"), {EQ}, quoted("Y"), {OR}, text("X"), {EQ}, num("1"), {AND}, text("Y"), {LT}, num("2"),
          {THEN}, line_ref(5)}),
     "IF A$=\"Y\" OR X=1 AND Y<2 THEN 5"},
    {"keywords_between_signs", cat({{IF, LPAREN}, text("A"), {EQ}, num("1"), {RPAREN, OR, LPAREN}, text("B"), {EQ},
                                     num("2"), {RPAREN, THEN}, line_ref(10)}),
     "IF (A=1)OR(B=2)THEN 10"},
    {"option_base", cat({{OPTION, BASE}, num("1")}), "OPTION BASE 1"},
    {"quoted_string_never_set_apart", cat({text("X"), {EQ, ASC}, quoted("A")}), "X=ASC\"A\""},
    {"file_number_and_record", cat({{PRINT, HASH}, num("1"), {COMMA, REC}, num("5"), {COLON}, text("A"),
                                     {SEP, IF, EOF_, LPAREN}, num("1"), {RPAREN, THEN}, line_ref(10), {SEP, LINPUT,
                                     HASH}, num("1"), {COLON}, text("A$"), {SEP, CLOSE, HASH}, num("1")}),
     "PRINT #1,REC 5:A :: IF EOF(1)THEN 10 :: LINPUT #1:A$ :: CLOSE #1"},
    {"hash_after_a_name", cat({text("X"), {HASH}, num("1")}), "X #1"},
    {"accept_validate", cat({{ACCEPT, AT, LPAREN}, num("5"), {COMMA}, num("5"), {RPAREN, VALIDATE, LPAREN, UALPHA,
                              COMMA}, quoted("YN"), {RPAREN, SIZE, LPAREN, MINUS}, num("1"), {RPAREN, BEEP, COLON},
                              text("A$")}),
     "ACCEPT AT(5,5)VALIDATE(UALPHA,\"YN\")SIZE(-1)BEEP:A$"},
    {"erase_all_before_separator", cat({{DISPLAY, ERASE, ALL, SEP, GOTO}, line_ref(10)}),
     "DISPLAY ERASE ALL :: GOTO 10"},
    {"sub_and_def", cat({{SUB}, str(UNQUOTED, "MOVE"), {LPAREN}, text("A"), {COMMA}, text("B$"), {RPAREN, SEP, DEF},
                          text("FNA"), {LPAREN}, text("X"), {RPAREN, EQ}, text("X"), {TIMES}, num("2"),
                          {SEP, SUBEXIT, SEP, SUBEND}}),
     "SUB MOVE(A,B$):: DEF FNA(X)=X*2 :: SUBEXIT :: SUBEND"},
    {"image_and_data", cat({{IMAGE}, str(UNQUOTED, "TOTAL ###.##"), {SEP, DATA}, quoted("A,B"), {COMMA},
                             num("1.5E-3"), {COMMA}, str(UNQUOTED, "X Y")}),
     "IMAGE TOTAL ###.## :: DATA \"A,B\",1.5E-3,X Y"},

    // Colons and remarks.
    {"separator_after_a_colon", cat({{PRINT, COLON, SEP, GOTO}, line_ref(10)}), "PRINT : :: GOTO 10"},
    {"tail_after_a_sign", cat({{CALL}, str(UNQUOTED, "SCREEN"), {LPAREN}, num("2"), {RPAREN, TAIL}, text("X")}), "CALL SCREEN(2) !X"},
    {"tail_after_separator", cat({{CALL}, str(UNQUOTED, "CLEAR"), {SEP, TAIL}, text(" X")}), "CALL CLEAR :: ! X"},
    {"tail_alone", cat({{TAIL}, text("HELLO")}), "!HELLO"},

    // Escapes: lower case, in strings, names and remarks.
    {"escapes_in_remarks", cat({{REM}, {' ', 0x8C, 0x01, 'A', 0x7F}}), R"(REM \x8c\x01A\x7f)"},
    {"escapes_in_a_tail", cat({{TAIL}, {0xA0, 'A', 0xFF}}), R"(!\xa0A\xff)"},
    {"escapes_in_unquoted_strings", cat({{DATA}, str(UNQUOTED, "A\x90" "B")}), R"(DATA A\x90B)"},
    {"backslashes", cat({{PRINT}, quoted(std::string("\\d1 \\\x01 \\\\x \\A\\", 14))}),
     R"(PRINT "\\d1 \x5c\x01 \\\x \A\")"},
    {"unknown_token_between_names", cat({{PRINT}, text("A"), {0xF2}, text("B")}), R"(PRINT A\xf2 B)"},
};

INSTANTIATE_TEST_SUITE_P(Kit, ListLine, ::testing::ValuesIn(LINE_CASES), [](const auto& i) { return i.param.name; });

TEST(List, LinesInOrderAndProtectedPrograms) {
    const std::vector<Line> lines = {{10, cat({{PRINT}, quoted("A")})}, {20, {END}}, {30000, cat({{REM}, text(" Z")})}};
    for (bool protect : {false, true}) {
        const auto l = list_program(program(lines, protect));
        EXPECT_EQ(l.lines, (std::vector<std::string>{"10 PRINT \"A\"", "20 END", "30000 REM Z"}));
        EXPECT_EQ(l.protected_program, protect);
    }
    // The record's filler after the program is no part of it.
    auto padded = program(lines);
    padded.resize(192, 0xAA);
    EXPECT_EQ(list_program(padded).lines.size(), 3u);
}

struct BrokenCase {
    const char* name;
    Bytes bytes;
    const char* message_start;
};

Bytes with_word(Bytes b, size_t at, int value) {
    b[at] = static_cast<uint8_t>(value >> 8);
    b[at + 1] = static_cast<uint8_t>(value);
    return b;
}

Bytes broken_line_pointer() {
    // Line 10's address moved past the program's end.
    auto b = program({{10, {END}}});
    return with_word(b, 10, 0x4005);
}

Bytes table_into_the_lines() {
    auto b = program({{10, {END}}, {20, {END}}});
    return with_word(b, 10, b[4] << 8 | b[5]);  // line 20 points at the table itself
}

class Broken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Broken, IsAnErrorSayingWhatIsWrong) {
    const auto& c = GetParam();
    try {
        const auto l = list_program(c.bytes);
        FAIL() << "listed " << l.lines.size() << " lines";
    } catch (const NotAProgram& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
    }
}

const auto GOOD = program({{10, cat({{PRINT}, quoted("A")})}});

const BrokenCase BROKEN_CASES[] = {
    {"too_short", Bytes(7, 0), "not a BASIC program: 7 bytes, shorter than"},
    {"data_not_a_program", text("HELLO WORLD, THIS IS TEXT"), "not a BASIC program: the check word 0x4845"},
    {"check_word_wrong", with_word(GOOD, 0, 0x1234), "not a BASIC program: the check word 0x1234"},
    {"table_not_whole_entries", [] {
         auto b = with_word(GOOD, 2, (GOOD[2] << 8 | GOOD[3]) + 1);
         return with_word(b, 0, (b[2] << 8 | b[3]) ^ (b[4] << 8 | b[5]));
     }(),
     "not a BASIC program: the line table"},
    {"program_longer_than_the_file", Bytes(GOOD.begin(), GOOD.end() - 3), "the program runs from"},
    {"line_outside_the_program", broken_line_pointer(), "the line table points outside the program: line 10"},
    {"line_inside_the_table", table_into_the_lines(), "the line table points outside the program: line 20"},
    {"string_past_the_line", program({{10, {PRINT, QUOTED, 9, 'A'}}}), "line 10: a string of 9 characters"},
    {"line_number_past_the_line", program({{10, {GOTO, LINE, 1}}}), "line 10: a line number runs past"},
};

INSTANTIATE_TEST_SUITE_P(Kit, Broken, ::testing::ValuesIn(BROKEN_CASES), [](const auto& i) { return i.param.name; });

TEST(List, TheRealRecordingsProgram) {
    const auto l = list_program(read_bytes(data_path("real-print.dat")));
    EXPECT_EQ(l.lines, std::vector<std::string>{"10 PRINT \"UUUUUUUU\""});
}

TEST(List, CorpusPrograms) {
    struct Expect {
        const char* file;
        size_t lines;
        std::vector<std::string> some;
    };
    const Expect cases[] = {
        {"tape-math-functions.fiad", 89, {"1 REM MATHS FUNCTIONS  ", "3 FOR C=1 TO 8", "7 GOSUB 83",
                                          "14 IF K=89 THEN 15 ELSE 24", "28 IF (K<49)+(K>56)THEN 27",
                                          "36 PRINT \"SINE OF\";A;\"IS\";SIN(A): : : : : : : :"}},
        {"tape-slalom.fiad", 103, {"3 REM ** SLALOM ** ", "9 CALL CLEAR", "10 CALL CHAR(67,\"004454545438101\")",
                                   "43 LG=INT(RND*(24-WIDTH)+OFFSET)"}},
        {"tape-astron-belt.fiad", 0, {"26 FOR C=2 TO 12", "60 IF ABS(MAN-LG-WIDTH/2)<WIDTH/2 THEN 65"}},
    };
    for (const auto& c : cases) {
        const auto bytes = read_bytes(data_path(c.file));
        const auto l = list_program(std::vector<uint8_t>(bytes.begin() + 128, bytes.end()));
        if (c.lines != 0) {
            EXPECT_EQ(l.lines.size(), c.lines) << c.file;
        }
        for (const auto& s : c.some)
            EXPECT_NE(std::find(l.lines.begin(), l.lines.end(), s), l.lines.end()) << c.file << ": " << s;
        for (const auto& line : l.lines)
            for (char ch : line) EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << c.file << ": " << line;
    }
}

std::string kit(const std::string& args) { return std::string(KIT_BINARY) + " " + args; }

TEST(ListCommand, FiadTifilesAndRawAndWhatIsNotAProgram) {
    WorkFolder dir;
    const auto data = program({{10, cat({{PRINT}, quoted("HI")})}, {20, {END}}});
    write_bytes("P.fiad", formats::fiad_file("P", data));
    write_bytes("P.tfi", formats::tifiles_file("P", data));
    write_bytes("P.dat", data);
    write_bytes("LOCKED", program({{10, {END}}}, true));
    write_bytes("TEXT", text("NOT A PROGRAM AT ALL"));
    Command c = run_command(kit("list P.fiad"));
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, "10 PRINT \"HI\"\n20 END\n");
    EXPECT_EQ(c.err, "");
    c = run_command(kit("list P.tfi P.dat"));
    EXPECT_EQ(c.out, "P.tfi:\n10 PRINT \"HI\"\n20 END\n\nP.dat:\n10 PRINT \"HI\"\n20 END\n");
    c = run_command(kit("list LOCKED"));
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "10 END\n");
    EXPECT_EQ(c.err, "tarnu-kit: LOCKED: a protected program (the TI would not list it)\n");
    c = run_command(kit("list TEXT P.fiad"));
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err.rfind("tarnu-kit: TEXT: raw file: not a BASIC program: the check word", 0), 0u) << c.err;
    EXPECT_NE(c.out.find("10 PRINT \"HI\""), std::string::npos);

    // Every program on a disk image, each under its name.
    const auto other = program({{5, cat({{REM}, text(" B")})}});
    write_bytes("side.dsk", formats::build_disk_image("SIDE", {{"ONE", data}, {"TWO", other}, {"JUNK", text("xyz")}}).bytes);
    c = run_command(kit("list side.dsk"));
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "side.dsk:ONE:\n10 PRINT \"HI\"\n20 END\n\nside.dsk:TWO:\n5 REM B\n");
    EXPECT_EQ(c.err.rfind("tarnu-kit: side.dsk:JUNK: program on a disk: not a BASIC program: 3 bytes", 0), 0u) << c.err;
}

}  // namespace
}  // namespace tarnu::kit::test
