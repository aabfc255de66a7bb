// Extracting an archive back to disk: the tree comes back whole, a password is needed and
// checked, existing files are replaced only when asked, and nothing is written outside
// the target folder whatever the archive holds.

#include "ProcessHarness.h"

#include "archiver/Extract.h"

#include <fstream>
#include <sstream>

namespace stowline::archiver::testing {
namespace {

// Each name is normalised: "." parts and doubled slashes are dropped ("./a//b/./c.txt" gives
// "a/b/c.txt") and so is a trailing slash. ".." inside a longer name is kept as text. Any climb
// above the folder, an absolute name, or a name that normalises to nothing ("./") gives nullopt.
TEST(ExtractionPath, KeepsNamesInsideTheFolder) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"./a//b/./c.txt", "a/b/c.txt"},
        {"folder/", "folder"},
        {"dots..name/..x", "dots..name/..x"},
        {"../evil.txt", std::nullopt},
        {"a/../../evil.txt", std::nullopt},
        {"a/..", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"", std::nullopt},
        {"./", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(extractionPath(name), expected) << name;
}

// A target is resolved from the link's own folder. "a/b/link" to "../../c/./file.txt" starts in
// a/b, climbs to the top and lands in c/file.txt, which is inside. "a/link" to "x/../../../y" goes
// a/x, then a, then the top, then above it, so it is refused. An empty or absolute target is
// refused as well.
TEST(ExtractionPath, LinksMustResolveInsideTheFolder) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"link", "file.txt", true},
        {"a/link", "../file.txt", true},
        {"a/b/link", "../../c/./file.txt", true},
        {"link", "../file.txt", false},
        {"a/link", "../../file.txt", false},
        {"a/link", "x/../../../y", false},
        {"link", "/etc/passwd", false},
        {"link", "", false},
    };
    for (const auto& [path, target, inside] : cases)
        EXPECT_EQ(linkStaysInside(path, target), inside) << path << " -> " << target;
}

class Extract : public ArchiverProcess {
protected:
    // Every file and link under `folder` with its content or target, relative names.
    std::map<std::string, std::string> tree(const std::string& folder) const {
        // Keyed by relative name so two trees compare equal whatever order the iterator visits
        // them in. Folders get a trailing "/" and an empty value, and links get "-> target", so a
        // link never matches a file holding the same text.
        std::map<std::string, std::string> found;
        for (const auto& item : fs::recursive_directory_iterator(folder)) {
            const std::string name = item.path().lexically_relative(folder).string();
            // The link test comes first because is_directory follows the link, so a link to a
            // folder would otherwise be recorded as a folder.
            if (item.is_symlink())
                found[name] = "-> " + fs::read_symlink(item.path()).string();
            else if (item.is_directory())
                found[name + "/"] = "";
            else
                found[name] = read(item.path().string());
        }
        return found;
    }
    // A ZIP archive written by Python's zipfile: entries (name, content), and links
    // (name, target) stored the way Unix zip tools store them.
    std::string craft(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& entries,
                      const std::vector<std::pair<std::string, std::string>>& links = {}) const {
        // The archive is made by a Python script so it can hold names and links that extraction
        // must refuse.
        std::ostringstream script;
        script << "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
        // create_system 3 marks the entry as made on Unix. The high 16 bits of external_attr carry
        // the Unix mode 0o120777, a symlink with all permissions, and the link's target is stored
        // as the entry's data.
        for (const auto& [entry, target] : links)
            script << "i = zipfile.ZipInfo(" << quoted(entry) << ")\n"
                   << "i.create_system = 3\ni.external_attr = 0o120777 << 16\n"
                   << "z.writestr(i, " << quoted(target) << ")\n";
        // Links are written before the plain entries and in the order given, so a test decides the
        // order in which they sit in the archive.
        for (const auto& [entry, content] : entries)
            script << "z.writestr(" << quoted(entry) << ", " << quoted(content) << ")\n";
        script << "z.close()\n";
        const std::string scriptFile = write("craft.py", script.str());
        const std::string archive = path(name);
        // EXPECT rather than ASSERT: a failed script is reported, and the archive path is still
        // returned to the test.
        const ProcessResult made = tool({"/usr/bin/python3", scriptFile, archive});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return archive;
    }
    // Wraps the text in single quotes and puts a backslash before each quote and backslash, so
    // it's becomes 'it\'s'. Other bytes, non-ASCII ones included, pass through unchanged.
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (const char c : text)
            out += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return out + "'";
    }
};

// The source tree covers non-ASCII names, 3 << 20 = 3145728 bytes of noise, an empty file, an
// empty folder and a relative link. tree(out) equals tree(src) only if names are stored relative
// to src and the link comes back as a link.
TEST_F(Extract, TreeComesBackWithNamesContentsAndLinks) {
    write("src/docs/report.txt", "report");
    write("src/docs/Grüße – été/naïve ünïcödé.txt", "non-ASCII");
    writeNoise("src/data/big.bin", 3 << 20);
    write("src/data/empty.txt", "");
    fs::create_directories(path("src/empty folder"));
    fs::create_symlink("../docs/report.txt", path("src/data/report-link"));
    const std::string archive = path("arc.zip");
    ASSERT_EQ(stowarc({"a", "-r", "-ep1", archive, path("src") + "/"}).exitCode, 0);

    const ProcessResult result = stowarc({"x", archive, path("out") + "/"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(tree(path("out")), tree(path("src")));
    EXPECT_NE(result.out.find("extracted to"), std::string::npos) << result.out;
}

// With no target folder, the entries land in the process's working folder. The "*.txt" mask
// selects a.txt alone.
TEST_F(Extract, DefaultIsTheCurrentFolderAndNamesSelectEntries) {
    write("src/a.txt", "a");
    write("src/b.log", "b");
    const std::string archive = path("arc.zip");
    ASSERT_EQ(stowarc({"a", "-ep1", archive, path("src") + "/"}).exitCode, 0);
    fs::create_directories(path("here"));
    ASSERT_EQ(stowarc({"x", archive, "*.txt"}, inFolder(path("here"))).exitCode, 0);
    EXPECT_EQ(tree(path("here")), (std::map<std::string, std::string>{{"a.txt", "a"}}));
}

TEST_F(Extract, PasswordIsNeededAndChecked) {
    write("src/secret.txt", "classified");
    const std::string archive = path("arc.zip");
    ASSERT_EQ(stowarc({"a", "-hpRight", "-ep1", archive, path("src") + "/"}).exitCode, 0);

    // Both a missing and a wrong password give exit code 11. The loop below checks that no file
    // was written before the password was checked.
    EXPECT_EQ(stowarc({"x", archive, path("none") + "/"}).exitCode, 11);
    EXPECT_EQ(stowarc({"x", "-pWrong", archive, path("wrong") + "/"}).exitCode, 11);
    for (const char* folder : {"none", "wrong"})
        EXPECT_TRUE(!fs::exists(path(folder)) || fs::is_empty(path(folder))) << folder;
    ASSERT_EQ(stowarc({"x", "-pRight", archive, path("right") + "/"}).exitCode, 0);
    EXPECT_EQ(read(path("right/secret.txt")), "classified");
}

TEST_F(Extract, ExistingFilesAreReplacedOnlyWhenAsked) {
    write("src/f.txt", "new");
    write("src/g.txt", "new too");
    const std::string archive = path("arc.zip");
    ASSERT_EQ(stowarc({"a", "-ep1", archive, path("src") + "/"}).exitCode, 0);
    struct Case {
        std::vector<std::string> switches;
        int exitCode;
        const char* f;
    };
    // With no switch the existing f.txt is kept and the exit code is 1. -o- skips it with exit 0,
    // and -o+ replaces it.
    const Case cases[] = {{{}, 1, "old"}, {{"-o-"}, 0, "old"}, {{"-o+"}, 0, "new"}};
    for (const Case& c : cases) {
        // Each case starts from a fresh out folder holding only the old f.txt.
        fs::remove_all(path("out"));
        write("out/f.txt", "old");
        std::vector<std::string> arguments{"x"};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        arguments.insert(arguments.end(), {archive, path("out") + "/"});
        const ProcessResult result = stowarc(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(read(path("out/f.txt")), c.f);
        EXPECT_EQ(read(path("out/g.txt")), "new too");
        // The exact set of names shows that no temporary file is left beside the two extracted
        // ones.
        EXPECT_EQ(filesIn(path("out")), (std::set<std::string>{"f.txt", "g.txt"}));
    }
}

TEST_F(Extract, EntriesLeavingTheFolderAreRefusedAndNothingLandsOutside) {
    // Three names escape by "..", by climbing through "sub" and by an absolute path. "link" points
    // to "..", and "abs" is absolute. Only "inner", which points to good.txt, stays inside.
    const std::string archive = craft("evil.zip",
                                      {{"good.txt", "fine"},
                                       {"../escaped.txt", "out"},
                                       {"sub/../../escaped2.txt", "out"},
                                       {"/tmp/stowline-absolute-escape.txt", "out"}},
                                      {{"link", ".."}, {"abs", "/etc"}, {"inner", "good.txt"}});
    // Only target is made; out is left for the extractor to create. A ".." escape would land in
    // target, where tree() sees it.
    fs::create_directories(path("target"));
    const ProcessResult result = stowarc({"x", archive, path("target/out") + "/"});
    // Exit code 2. stderr must name each refused entry, with link names in double quotes.
    EXPECT_EQ(result.exitCode, 2) << result.err;
    for (const char* refused : {"../escaped.txt", "sub/../../escaped2.txt",
                                "/tmp/stowline-absolute-escape.txt", "\"link\"", "\"abs\""})
        EXPECT_NE(result.err.find(refused), std::string::npos) << refused << "\n" << result.err;
    EXPECT_EQ(tree(path("target")),
              (std::map<std::string, std::string>{
                  {"out/", ""}, {"out/good.txt", "fine"}, {"out/inner", "-> good.txt"}}));
    // The absolute name would have reached the real /tmp, so that path is checked outside the test
    // folder.
    EXPECT_FALSE(fs::exists("/tmp/stowline-absolute-escape.txt"));
    EXPECT_FALSE(fs::exists(path("escaped.txt")));
}

TEST_F(Extract, WritingThroughAnExistingLinkIsRefused) {
    const std::string archive = craft("through.zip", {{"dir/file.txt", "x"}});
    fs::create_directories(path("elsewhere"));
    fs::create_directories(path("out"));
    // out/dir is already a link to elsewhere, so writing dir/file.txt would put the file in
    // elsewhere. The run must end with 2 and leave elsewhere empty.
    fs::create_directory_symlink(path("elsewhere"), path("out/dir"));
    EXPECT_EQ(stowarc({"x", archive, path("out") + "/"}).exitCode, 2);
    EXPECT_TRUE(fs::is_empty(path("elsewhere")));
}

// A chain of links whose targets each look harmless as text: "d/b -> .." leads to the
// target folder itself, so "d/b/.." leads above it. Checked against what is on disk, in
// whatever order the links come; a chain that really stays inside is kept.
TEST_F(Extract, LinkChainsCannotLeadOutOfTheFolder) {
    // The secret sits beside the outN folders. Traced for the first case: out/d/b -> .. is out, u0
    // -> d/b/.. is out/.., the parent folder, and leak reaches the parent's secret/file.txt.
    write("secret/file.txt", "secret");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;
        std::vector<std::pair<std::string, std::string>> entries;
        int exitCode;
        std::vector<std::string> refused;
    };
    // In the second case u0 and leak are made while d/b does not yet exist, so they look harmless.
    // d/b is the link that makes them point above, so d/b is the one refused. The third case
    // resolves up/top to ../lib.so, then lib.so.1, then lib.so.1.2, all inside.
    const Case cases[] = {
        {"chain in order",
         {{"d/b", ".."}, {"u0", "d/b/.."}, {"leak", "d/b/u0/secret/file.txt"}},
         {{"ok.txt", "ok"}},
         2,
         {"\"u0\""}},
        {"the link that turns the chain is made last",
         {{"u0", "d/b/.."}, {"leak", "u0/secret/file.txt"}, {"d/b", ".."}},
         {{"ok.txt", "ok"}},
         2,
         {"\"d/b\""}},
        {"chains that stay inside",
         {{"app", "current/bin/app"},
          {"current", "releases/v2"},
          {"lib.so", "lib.so.1"},
          {"lib.so.1", "releases/../lib.so.1.2"},
          {"up/top", "../lib.so"}},
         {{"releases/v2/bin/app", "binary"}, {"lib.so.1.2", "library"}},
         0,
         {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case has its own archive and out folder, named by index, so no case sees another's
        // files.
        const std::string archive = craft("chain" + std::to_string(i) + ".zip", c.entries, c.links);
        const std::string out = path("out" + std::to_string(i));
        const ProcessResult result = stowarc({"x", archive, out + "/"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        for (const std::string& refused : c.refused)
            EXPECT_NE(result.err.find("refused " + refused), std::string::npos) << result.err;
        for (const auto& [entry, content] : c.entries)
            EXPECT_EQ(read(out + "/" + entry), content) << entry;
        // Every link that leads anywhere leads inside; none reaches the secret.
        const fs::path inside = fs::canonical(out);
        for (const auto& item : fs::recursive_directory_iterator(out)) {
            if (!item.is_symlink())
                continue;
            std::error_code error;
            const fs::path reached = fs::canonical(item.path(), error);
            if (error)
                continue;
            EXPECT_TRUE(reached == inside || reached.string().rfind(inside.string() + "/", 0) == 0)
                << item.path() << " leads to " << reached;
        }
    }
    // out2 belongs to the third case: both chains must be readable through to the real files.
    EXPECT_EQ(read(path("out2/app")), "binary");
    EXPECT_EQ(read(path("out2/up/top")), "library");
}

// A name near the file system's limit comes back (its temporary name must fit as well),
// and a name past the limit costs its own entry only: the later ones are still extracted.
TEST_F(Extract, LongNamesComeBackAndAFailedEntryStopsNoOther) {
    // The long name is 246 + 4 = 250 bytes and must come back. The too-long one is 300 + 4 = 304
    // bytes and must fail alone.
    const std::string longName = std::string(246, 'n') + ".txt";
    const std::string tooLong = std::string(300, 't') + ".txt";
    const std::string archive = craft("long.zip", {{"a.txt", "a"},
                                                   {longName, "long"},
                                                   {tooLong, "too long"},
                                                   {"sub/" + longName, "long too"},
                                                   {"z.txt", "z"}});
    const ProcessResult result = stowarc({"x", archive, path("out") + "/"});
    // Exit code 9 is reported after the run goes on. The map below shows that the entries after
    // the failed one, and the long name inside sub, were still extracted.
    EXPECT_EQ(result.exitCode, 9) << result.err;
    EXPECT_NE(result.err.find(tooLong), std::string::npos) << result.err;
    EXPECT_EQ(tree(path("out")),
              (std::map<std::string, std::string>{{"a.txt", "a"},
                                                  {longName, "long"},
                                                  {"sub/", ""},
                                                  {"sub/" + longName, "long too"},
                                                  {"z.txt", "z"}}));
}

TEST_F(Extract, DamagedDataLeavesNoPartialFile) {
    writeNoise("src/big.bin", 1 << 20);
    const std::string archive = path("arc.zip");
    // -m0 stores the data uncompressed, so byte 200000 of the archive falls inside the 1 MiB
    // file's data and breaks its checksum.
    ASSERT_EQ(stowarc({"a", "-m0", "-ep1", archive, path("src") + "/"}).exitCode, 0);
    {
        // Opened for both input and output so the two bytes are overwritten in place; output alone
        // would truncate the archive.
        std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(200000);
        file.put('\x5a').put('\xa5');
    }
    const ProcessResult result = stowarc({"x", archive, path("out") + "/"});
    // Exit code 3, and out must hold nothing: the damaged file is not left half written.
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_TRUE(fs::is_empty(path("out")));
}

} // namespace
} // namespace stowline::archiver::testing
