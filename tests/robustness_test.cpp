// Bad input of every kind: recordings that cannot be read or that lie about
// their length, odd WAV forms, templates out of range, save names that cannot
// be written, a full disk, input ending at any prompt. The program must
// report what it can, never crash, never lose a decoded tape file it could
// still save, and never damage a file it was not asked to write.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include "tests/support.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"
#include "wav/default_templates.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::test {
namespace {

std::vector<uint8_t> with_length(std::vector<uint8_t> wav, uint32_t length) {
    for (int i = 0; i < 4; ++i) wav[40 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return wav;
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool folder_has_temporary_files(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (const dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, ".tarnu-", 7) == 0) found = true;
    ::closedir(d);
    return found;
}

// ---- Running as a user that permissions apply to ----------------------

// Runs `body` in a child process as the user nobody when this process is
// root (root reads and writes regardless of permissions), directly
// otherwise, and returns what it returned; nullopt when root cannot become
// nobody here. The scratch folder is opened to everyone first.
std::optional<std::string> as_unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return std::nullopt;
    ::chmod(".", 0777);
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(77);
        const std::string out = body();
        const ssize_t n = ::write(fds[1], out.data(), out.size());
        ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (WIFEXITED(st) && WEXITSTATUS(st) == 77) return std::nullopt;
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "the child process failed";
    return out;
}

// ---- The real program ---------------------------------------------------

struct Exit {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out, err;
};

// Starts tarnu with standard input from `answers` and the output in files.
pid_t start_tarnu(const std::string& answers) {
    // Files left by a run as another user are replaced, not written into.
    for (const char* f : {"answers.txt", "out.txt", "err.txt"}) ::unlink(f);
    write_bytes("answers.txt", std::vector<uint8_t>(answers.begin(), answers.end()));
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("answers.txt", O_RDONLY);
        const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execl(TARNU_BINARY, TARNU_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

Exit wait_tarnu(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    Exit e;
    if (WIFEXITED(st)) e.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) e.signal = WTERMSIG(st);
    e.out = text_of(read_bytes("out.txt"));
    e.err = text_of(read_bytes("err.txt"));
    return e;
}

Exit run_tarnu(const std::string& answers) { return wait_tarnu(start_tarnu(answers)); }

// A one-record tape file, as the tests below save it.
std::vector<uint8_t> one_record() { return learn::sample_data(64, 31); }
std::vector<uint8_t> one_record_recording() { return synth::recording({one_record()}); }

// ---- Recordings ---------------------------------------------------------

// The exit status, the error output and whether the run got to its end.
std::string outcome_of(const std::string& reply) {
    const Exit e = run_tarnu(reply + "\nn\n");
    return std::to_string(e.status) + "|" + e.err + "|" + (e.out.find("** DONE **") == std::string::npos ? "no done" : "done");
}

TEST(BadRecording, FolderIsOneErrorLine) {
    ScratchDir dir;
    ::mkdir("folder.wav", 0755);
    EXPECT_EQ(outcome_of("folder"), "1|tarnu: cannot open folder.wav: it is a folder, not a file\n|no done");
    EXPECT_FALSE(exists("bit0pos1.wav"));  // nothing was loaded
}

TEST(BadRecording, UnreadableIsOneErrorLine) {
    ScratchDir dir;
    write_recording("locked.wav", std::vector<uint8_t>(100, 128));
    ::chmod("locked.wav", 0);
    const std::optional<std::string> got = as_unprivileged([] { return outcome_of("locked"); });
    if (!got) GTEST_SKIP() << "root cannot drop its privileges here, and root reads any file";
    EXPECT_EQ(*got, "1|tarnu: cannot open locked.wav: permission denied\n|no done");
    EXPECT_FALSE(exists("bit0pos1.wav"));
}

// A length field of 2 GB over a file of 1,000 samples: the scan walks every
// claimed position (the missing ones read as 0), exactly, and ends. The
// sanitizer build, four to five times slower, walks 100 million, still far past
// the 16,777,216 positions that a 32-bit real could count.
TEST(BadRecording, HeaderClaimingTwoGigabytesEnds) {
    ScratchDir dir;
#if defined(__SANITIZE_ADDRESS__)
    const uint32_t claim = 100000000u;
#else
    const uint32_t claim = 0x7FFFFFFFu;
#endif
    write_bytes("tape.wav", with_length(canonical_wav(std::vector<uint8_t>(1000, 128)), claim));
    Session s({"tape", "n"});
    s.go();
    EXPECT_EQ(s.status, 0) << s.error;
    EXPECT_EQ(s.row(1), "** DONE **");
    EXPECT_EQ(s.conv->I, 44 + static_cast<int64_t>(claim) + 1);
}

TEST(BadRecording, TruncatedHeaderReadsAsZeros) {
    ScratchDir dir;
    const std::vector<uint8_t> full = with_length(canonical_wav(std::vector<uint8_t>(60, 200)), 0x00000102);
    const struct { size_t keep; int64_t length; } cases[] = {
        {0, 0},
        {10, 0},
        {41, 2},     // the low byte of the length field only
        {44, 258},   // 258 samples claimed, none there
        {100, 258},  // 56 of them there
    };
    for (const auto& c : cases) {
        write_bytes("tape.wav", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(c.keep)));
        auto s = std::make_unique<Session>(std::vector<std::string>{"tape", "n"});
        s->go();
        EXPECT_EQ(s->status, 0) << c.keep << " " << s->error;
        EXPECT_EQ(s->row(1), "** DONE **") << c.keep;
        EXPECT_EQ(s->conv->WVL, c.length) << c.keep;
        EXPECT_EQ(s->conv->I, std::max<int64_t>(45, 44 + c.length + 1)) << c.keep;
    }
}

// A 16-bit stereo recording of a tape: the converter reads its bytes as
// 8-bit samples all the same (only the length field of the header is read),
// which decodes nothing, and the run ends as any other.
TEST(BadRecording, SixteenBitStereoRunsToTheEnd) {
    ScratchDir dir;
    const std::vector<uint8_t> mono = one_record_recording();
    std::vector<uint8_t> data;
    for (uint8_t v : mono) {
        const auto s16 = static_cast<uint16_t>(static_cast<int16_t>((v - 128) * 256));
        for (int channel = 0; channel < 2; ++channel) {
            data.push_back(static_cast<uint8_t>(s16 & 0xFF));
            data.push_back(static_cast<uint8_t>(s16 >> 8));
        }
    }
    std::vector<uint8_t> wav = canonical_wav(data);
    wav[22] = 2;     // channels
    wav[28] = 0x10;  // bytes per second: 44,100 x 4 = 0x0002B110
    wav[29] = 0xB1;
    wav[30] = 0x02;
    wav[32] = 4;     // block align
    wav[34] = 16;    // bits per sample
    write_bytes("tape.wav", wav);
    for (const char* display : {"n", "y"}) {
        auto s = std::make_unique<Session>(std::vector<std::string>{"tape", display});
        s->go();
        EXPECT_EQ(s->status, 0) << display << " " << s->error;
        EXPECT_EQ(s->row(1), "** DONE **") << display;
        EXPECT_EQ(s->conv->I, 44 + static_cast<int64_t>(data.size()) + 1) << display;
    }
}

// A length field of 0, or of 0x80000000 and more (0xFFFFFFFF is what a
// recorder leaves when it never wrote it), says nothing: the file's own
// length tells what it holds, and that is scanned.
TEST(BadRecording, LengthFieldThatSaysNothingScansWhatTheFileHolds) {
    const std::vector<uint8_t> wav = canonical_wav(one_record_recording());
    const int64_t held = static_cast<int64_t>(wav.size()) - 44;
    for (const uint32_t field : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        ScratchDir dir;
        write_bytes("tape.wav", with_length(wav, field));
        Session s({"tape", "n", "OUT"});
        s.go();
        EXPECT_EQ(s.status, 0) << field << " " << s.error;
        EXPECT_EQ(s.conv->WVL, held) << field;
        EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", one_record())) << field;
        ASSERT_GE(s.presenter.prompts_seen().size(), 3u);
        const std::string& status_screen = s.presenter.prompts_seen()[2];
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", field);
        EXPECT_EQ(status_screen.substr(0, status_screen.find("   ")),
                  "! Length field " + std::string(hex) + ": scanning " + std::to_string(held) + " bytes")
            << status_screen;
        EXPECT_NE(s.presenter.final_text().find("Note: the data length field of tape.wav reads " + std::string(hex)),
                  std::string::npos)
            << s.presenter.final_text();
    }
}

// Recordings in another form than tarnu reads: the status screen says what
// the file is and what converts it, before the scan; the scan goes on as
// for any other file.
TEST(BadRecording, OtherFormsAreNamedBeforeTheScan) {
    std::vector<uint8_t> stereo = canonical_wav(std::vector<uint8_t>(4000, 128));
    stereo[22] = 2, stereo[34] = 16, stereo[24] = 0x80, stereo[25] = 0xBB;  // 16-bit stereo 48,000 Hz
    std::vector<uint8_t> flac = stereo;
    std::memcpy(flac.data(), "fLaC", 4);
    std::vector<uint8_t> chunk = canonical_wav(std::vector<uint8_t>(4000, 128));
    std::memcpy(chunk.data() + 36, "LIST", 4);
    const struct { std::vector<uint8_t> bytes; const char* row1; const char* form; } cases[] = {
        {stereo, "! WAV 16-bit stereo 48000 Hz; tarnu-kit prepare", "WAV 16-bit stereo 48000 Hz"},
        {flac, "! a FLAC file; tarnu-kit prepare", "a FLAC file"},
        {chunk, "! a WAV with other chunks first; tarnu-kit prepare", "a WAV with other chunks first"},
        {canonical_wav(std::vector<uint8_t>(4000, 128)), "", nullptr},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_bytes("tape.wav", c.bytes);
        Session s({"tape", "n"});
        std::string row1;
        s.conv->before_done = [&] { row1 = s.row(1); };
        s.go();
        EXPECT_EQ(s.status, 0) << c.row1;
        std::string want = c.row1;
        want.resize(57, ' ');
        EXPECT_EQ(row1, want + "Tarnu Version 0.5 Beta");
        EXPECT_EQ(s.row(1), "** DONE **");
        const std::string end = s.presenter.final_text();
        if (c.form) {
            EXPECT_NE(end.find(std::string("Note: tape.wav is ") + c.form + "; tarnu reads 8-bit mono 44100 Hz"),
                      std::string::npos) << end;
            EXPECT_NE(end.find("tarnu-kit prepare (or convert) makes of it."), std::string::npos) << end;
        } else {
            EXPECT_EQ(end, "** DONE **\n");
        }
    }
}

// Two record counts that differ mostly mean a recording not read well as it
// is: row 1 names what reads it better when the question is asked (unless
// what the file is stands there already), and the note after the run says
// it whole. The question itself is unchanged.
TEST(BadRecording, CountsThatDifferPointToPrepare) {
    const std::string hint = "! Header counts differ; tarnu-kit prepare may read it";
    const struct { const char* file; std::string row1; const char* question; } cases[] = {
        {"data-3rec.square-a.wav", hint, "Rec # error! 159 , 249  Enter # of Records?"},
        {"real-print.s16.wav", "! WAV 16-bit mono 44100 Hz; tarnu-kit prepare", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        write_bytes("tape.wav", read_bytes(data_file(c.file)));
        Session s({"tape", "n", "1", "N", "N"});
        s.go();
        std::string asked;
        for (const std::string& screen : s.presenter.prompts_seen())
            if (screen.find("Rec # error!") != std::string::npos) asked = screen;
        ASSERT_FALSE(asked.empty()) << "no count question";
        std::string want = c.row1;
        want.resize(57, ' ');
        EXPECT_EQ(asked.substr(0, asked.find('\n')), want + "Tarnu Version 0.5 Beta") << asked;
        if (c.question) {
            EXPECT_NE(asked.find(std::string(19, ' ') + c.question), std::string::npos) << asked;
        }
        // The note names the counts the question showed.
        const size_t at = asked.find("Rec # error!") + 12;
        const std::string counts = asked.substr(at, asked.find("  Enter") - at);  // " 159 , 249"
        const std::string a = counts.substr(1, counts.find(" ,") - 1), b = counts.substr(counts.find(", ") + 2);
        std::string end = s.presenter.final_text();
        for (size_t nl = end.find("\n      "); nl != std::string::npos; nl = end.find("\n      ")) end.replace(nl, 7, " ");
        EXPECT_NE(end.find("Note: the two record counts of a tape header differ (" + a + " and " + b +
                           "): the recording is likely not read well as it is. tarnu-kit prepare writes it in the "
                           "form tarnu reads best; tarnu-kit convert reads it without questions."),
                  std::string::npos)
            << end;
    }
}

// A name typed as another audio file: the error says what reads it.
TEST(BadRecording, FlacNameThatIsNotThereSaysWhatReadsIt) {
    ScratchDir dir;
    Session s({"side-a.flac", "n"});
    s.go();
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.error.find("cannot open side-a.flac.wav: the file does not exist"), std::string::npos) << s.error;
    EXPECT_NE(s.error.find("side-a.flac is read by tarnu-kit prepare"), std::string::npos) << s.error;
}

// A NUL in the recording's name would open another file than the one
// named: it is refused, and the message shows the whole name.
TEST(BadRecording, NulInTheNameIsRefused) {
    ScratchDir dir;
    write_recording("tape.wav", std::vector<uint8_t>(100, 128));
    Session s({std::string("tape.wav\0x", 10), "n"});
    s.go();
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.error, "cannot open tape.wav^@x.wav: the name holds a control character (NUL, shown as ^@)");
}

// ---- Templates ------------------------------------------------------------

TEST(BadTemplate, LongerThan64SamplesStopsTheRun) {
    const struct { size_t samples; bool stops; } cases[] = {{64, false}, {65, true}, {1000, true}};
    for (const auto& c : cases) {
        for (const char* display : {"n", "y"}) {
            ScratchDir dir;
            write_recording("tape.wav", std::vector<uint8_t>(500, 128));
            write_recording("bit1pos1.wav", std::vector<uint8_t>(c.samples, 128));
            Session s({"tape", display});
            s.go();
            const std::string screen = screen_text(s.screen());
            if (c.stops) {
                EXPECT_EQ(s.status, 1) << c.samples;
                // Where the cursor stood after the decoder reset blanked rows 3 to 6.
                EXPECT_EQ(s.row(6), std::string(40, ' ') + "* Bit Data table too big.") << c.samples << screen;
                EXPECT_EQ(screen.find("** DONE **"), std::string::npos) << c.samples;
                EXPECT_FALSE(s.screen().graphics()) << "back on the text screen";
                EXPECT_LT(s.conv->I, 45) << "nothing scanned";
            } else {
                EXPECT_EQ(s.status, 0) << c.samples;
                EXPECT_EQ(s.row(1), "** DONE **") << c.samples;
            }
        }
    }
}

// A length field of 0x80000000 is -2,147,483,648: a template of no samples,
// which counts as missing, so the built-in one takes its place and the tape
// decodes.
TEST(BadTemplate, HeaderOf0x80000000IsReplacedByTheDefault) {
    ScratchDir dir;
    write_bytes("bit1neg1.wav", with_length(canonical_wav(std::vector<uint8_t>(32, 128)), 0x80000000u));
    write_recording("tape.wav", one_record_recording());
    Session s({"tape", "n", "OUT", ""});
    s.go();
    ASSERT_EQ(s.status, 0) << s.error;
    EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", one_record()));
    const auto& t = DEFAULT_TEMPLATES[3];
    EXPECT_EQ(read_bytes("bit1neg1.wav"), canonical_wav(std::vector<uint8_t>(t.begin(), t.end())));
}

// ---- Saving ---------------------------------------------------------------

// Converts the one-record tape, answering the save prompt with `names` in
// turn; returns the session.
std::unique_ptr<Session> save_as(std::vector<std::string> names) {
    write_recording("tape.wav", one_record_recording());
    names.insert(names.begin(), {"tape", "n"});
    auto s = std::make_unique<Session>(std::move(names));
    s->go();
    return s;
}

TEST(BadSaveName, MissingFolderIsReportedAndAskedAgain) {
    ScratchDir dir;
    auto s = save_as({"nodir/GAME", "GAME"});
    EXPECT_EQ(s->status, 0) << s->error;
    ASSERT_GE(s->presenter.prompts_seen().size(), 4u);
    EXPECT_NE(s->presenter.prompts_seen()[3].find("Cannot save nodir/GAME: the folder does not exist"),
              std::string::npos)
        << s->presenter.prompts_seen()[3];
    EXPECT_FALSE(exists("nodir"));
    EXPECT_EQ(read_bytes("GAME"), expected_fiad("GAME", one_record()));
}

TEST(BadSaveName, UnwritableFolderIsReportedAndAskedAgain) {
    ScratchDir dir;
    ::mkdir("ro", 0555);
    const std::optional<std::string> got = as_unprivileged([] {
        auto s = save_as({"ro/GAME", "GAME"});
        const auto& seen = s->presenter.prompts_seen();
        const bool reported = seen.size() >= 4 && seen[3].find("Cannot save ro/GAME: permission denied") != std::string::npos;
        const bool saved = exists("GAME") && read_bytes("GAME") == expected_fiad("GAME", one_record());
        return std::string(reported ? "reported" : "not reported") + (exists("ro/GAME") ? " written" : "") +
               (saved ? " saved" : " lost") + " " + std::to_string(s->status);
    });
    if (!got) GTEST_SKIP() << "root cannot drop its privileges here, and root can write anywhere";
    EXPECT_EQ(*got, "reported saved 0");
}

// A pipe (or a device) of that name is neither written into nor replaced.
TEST(BadSaveName, SomethingNotAFileIsLeftAlone) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    auto s = save_as({"pipe", "GAME"});
    EXPECT_EQ(s->status, 0) << s->error;
    ASSERT_GE(s->presenter.prompts_seen().size(), 4u);
    EXPECT_NE(s->presenter.prompts_seen()[3].find("Cannot save pipe: it is not a regular file"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::lstat("pipe", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(exists("GAME"));
    EXPECT_FALSE(folder_has_temporary_files("."));
}

// A file system that is full: a tiny tmpfs when this process may mount one,
// otherwise a file size limit, which fails the write the same way.
class FullDisk {
public:
    FullDisk() {
        ::mkdir("full", 0755);
        if (::geteuid() == 0 && ::mount("tmpfs", "full", "tmpfs", 0, "size=64k") == 0) {
            mounted_ = true;
            reason_ = "the disk is full";
        } else {
            reason_ = std::strerror(EFBIG);
        }
    }
    ~FullDisk() {
        if (mounted_) ::umount2("full", MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Fills what is left of the tmpfs; without one, limits the size of
    // files this process writes (the caller runs in a child of its own).
    void fill() {
        if (mounted_) {
            const int fd = ::open("full/filler", O_WRONLY | O_CREAT, 0644);
            const std::vector<uint8_t> block(4096, 0xEE);
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
        } else {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{200, 200};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    }
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

private:
    bool mounted_ = false;
    std::string reason_;
};

TEST(BadSaveName, FullDiskKeepsTheOldFileAndAsksAgain) {
    ScratchDir dir;
    FullDisk disk;
    const std::string before = "the file saved before, which must survive";
    write_bytes("full/GAME", std::vector<uint8_t>(before.begin(), before.end()));
    write_recording("tape.wav", one_record_recording());
    // In a child: a file size limit, when there is no tmpfs, would hold for
    // the rest of this process. The second name is outside the full file
    // system; under the size limit it fails too, and the run then ends.
    const pid_t pid = ::fork();
    if (pid == 0) {
        disk.fill();
        Session s({"tape", "n", "full/GAME", "y", "GAME", ""});
        s.go();
        const auto& seen = s.presenter.prompts_seen();
        const std::string want = "Cannot save full/GAME: " + disk.reason();
        const bool reported = seen.size() >= 5 && seen[4].find(want) != std::string::npos;
        const bool saved = exists("GAME") && read_bytes("GAME") == expected_fiad("GAME", one_record());
        ::_exit(!reported ? 3 : disk.mounted() && !saved ? 4 : 0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_NE(WEXITSTATUS(st), 3) << "the full disk was not reported as: " << disk.reason();
    EXPECT_NE(WEXITSTATUS(st), 4) << "the tape file was not saved under the name asked for next";
    EXPECT_EQ(WEXITSTATUS(st) == 0, true);
    EXPECT_EQ(text_of(read_bytes("full/GAME")), before);
    EXPECT_FALSE(folder_has_temporary_files("full"));
    EXPECT_FALSE(folder_has_temporary_files("."));
}

// ---- End of input -----------------------------------------------------------

// The input ends at each prompt in turn; every prompt then reads an empty
// reply. The recording holds a tape file whose two header counts differ and
// one whose second record is bad in both copies, so that the prompts come
// in this order: recording, display, record count, save, go on, save.
TEST(EndOfInput, AtEveryPrompt) {
    const auto a = learn::sample_data(2 * 64, 41), b = learn::sample_data(2 * 64, 42);
    synth::TapeImage first = synth::tape_image(a);
    first.bytes[first.header_offset + 2] = 3;  // the second count says 3
    synth::TapeImage second = synth::tape_image(b);
    second.bytes[second.copy_offsets[2] + 5] ^= 0x10;  // record 2, first copy
    second.bytes[second.copy_offsets[3] + 5] ^= 0x10;  // and second copy
    const std::vector<uint8_t> recording = synth::recording_of_images({first, second});
    const std::vector<std::string> all = {"tape", "n", "2", "A", "y", "B"};
    const struct { size_t given; int status; bool done, a, b; size_t prompts; } cases[] = {
        {0, 0, false, false, false, 1},  // no recording: ends at once
        {1, 1, false, false, false, 3},  // no display; no count to be had: the run ends
        {2, 1, false, false, false, 3},  // no count to be had: the run ends, nothing saved
        {3, 0, false, false, false, 4},  // the empty name ends before A is written
        {4, 1, false, true, false, 5},   // not going on after the bad record: status 1
        {5, 0, false, true, false, 6},   // the empty name ends before B is written
        {6, 1, true, true, true, 6},     // all answered; a record was kept bad: status 1
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_recording("tape.wav", recording);
        Session s(std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(c.given)));
        s.go();
        EXPECT_EQ(s.status, c.status) << c.given;
        EXPECT_EQ(screen_text(s.screen()).find("** DONE **") != std::string::npos, c.done) << c.given;
        EXPECT_EQ(exists("A"), c.a) << c.given;
        EXPECT_EQ(exists("B"), c.b) << c.given;
        EXPECT_EQ(s.presenter.prompts_seen().size(), c.prompts) << c.given;
        if (c.given == 0) {
            EXPECT_FALSE(exists("bit0pos1.wav")) << "nothing loaded";
        }
    }
    // Checked once: the files saved hold what they must.
    ScratchDir dir;
    write_recording("tape.wav", recording);
    Session s(all);
    s.go();
    EXPECT_EQ(read_bytes("A"), expected_fiad("A", a));
}

// ---- Ctrl-C -----------------------------------------------------------------

// A scan that takes many seconds: a header claiming 2 GB.
void write_long_recording() {
    write_bytes("long.wav", with_length(canonical_wav(std::vector<uint8_t>(1000, 128)), 0x7FFFFFFFu));
}

TEST(Interrupt, CtrlCDuringTheScanEndsWith130) {
    ScratchDir dir;
    write_long_recording();
    const pid_t pid = start_tarnu("long\nn\n");
    ::usleep(500 * 1000);  // well into the scan
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const Exit e = wait_tarnu(pid);
    EXPECT_EQ(e.status, 130) << "signal " << e.signal;
    EXPECT_EQ(e.out.find("** DONE **"), std::string::npos);
}

// The program on a terminal of its own (a pseudo-terminal): the answers are
// typed, then Ctrl-C is typed during the scan. The terminal's driver turns
// it into SIGINT; the program must end with 130 and leave the terminal in
// the modes it found it in.
class PseudoTerminal {
public:
    PseudoTerminal() {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ok_ = ::openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
        if (ok_) ::tcgetattr(slave_, &before_);
    }
    ~PseudoTerminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (ok_) {
            ::close(master_);
            ::close(slave_);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    bool ok() const { return ok_; }

    void start() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd) ::dup2(slave_, fd);
            ::close(master_);
            ::execl(TARNU_BINARY, TARNU_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Reads what the program shows until `text` has appeared or the time is up.
    bool wait_for(const std::string& text, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (shown_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            drain(20);
        }
        shown_.clear();
        return true;
    }
    // Reads what the program shows for `ms` milliseconds.
    void pause(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) drain(20);
    }
    void drain(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) shown_.append(buf, static_cast<size_t>(n));
        }
    }
    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    // The exit status, or -1 when the program has not ended in time.
    int wait_exit(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
            }
            drain(20);
        }
        return -1;
    }
    bool modes_restored() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_lflag == before_.c_lflag &&
               now.c_cflag == before_.c_cflag;
    }

private:
    bool ok_ = false;
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    termios before_{};
    std::string shown_;
};

TEST(Interrupt, CtrlCOnATerminalRestoresItAndEndsWith130) {
    ScratchDir dir;
    write_long_recording();
    PseudoTerminal term;
    if (!term.ok()) GTEST_SKIP() << "no pseudo-terminal available";
    term.start();
    ASSERT_TRUE(term.wait_for("->", 5000)) << "no first prompt";
    term.type("long\r");
    ASSERT_TRUE(term.wait_for("Display", 5000)) << "no display question";
    term.type("n\r");
    term.pause(500);  // into the scan
    term.type("\x03");
    const int status = term.wait_exit(10000);
    EXPECT_EQ(status, 130) << (status == -1 ? "Ctrl-C did not end the scan" : "");
    EXPECT_TRUE(term.modes_restored());
}

}  // namespace
}  // namespace tarnu::test
