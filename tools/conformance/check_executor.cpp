/*
 * Implements the check-executor subcommand as one program with two roles. With a child option set,
 * Run hands over to ChildMain, which loads the plugin and does one piece of work with it;
 * otherwise it acts as the kit, which computes references on the CPU executor in its own process
 * and starts its own binary again for the plugin's half. The two sides meet only through the
 * child's arguments, its exit code, its log and a results file in a temporary folder. Before the
 * cases or the clip, a probe child loads the plugin, so a library that cannot load gives one
 * verdict. The verdict becomes the program's exit code.
 */
#include "tools/conformance/check_executor.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/cpu_kel_executor.h"
#include "host/host_log.h"
#include "tools/child_process.h"
#include "tools/conformance/case_compare.h"
#include "tools/conformance/case_set.h"
#include "tools/conformance/clip_check.h"
#include "tools/conformance/executor_plugin.h"
#include "tools/stop_signal.h"

extern char** environ;

namespace tkconformance {
namespace {

using tktools::ChildOutcome;
using tktools::MakeTempFolder;
using tktools::RemoveTempFolder;
using tktools::RunChild;

// This process's environment with glibc's per-thread caches of freed
// blocks turned off, for the plugin's child: it counts the heap in use
// (mallinfo2), which takes a block freed on another thread and parked in
// that thread's cache for one still in use. A plugin whose driver frees on
// its worker threads what the calling thread allocated (an OpenCL runtime
// does) would look as if it kept memory until every worker's cache is full.
const std::vector<std::string>& PluginEnvironment()
{
    // Built on the first call and kept until the process ends, so its address can be handed to
    // RunChild each time; later changes to environ are not picked up.
    static const std::vector<std::string> environment = [] {
        constexpr const char* TUNABLES = "GLIBC_TUNABLES=";
        constexpr const char* NO_THREAD_CACHE = "glibc.malloc.tcache_count=0";
        std::vector<std::string> entries;
        bool tuned = false;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            // rfind with position 0 can match only at the start of the entry, so this is a prefix
            // test.
            if (entry.rfind(TUNABLES, 0) == 0) {
                // Tunables are separated by colons, so settings already present are kept:
                // "GLIBC_TUNABLES=a=1" becomes "GLIBC_TUNABLES=a=1:glibc.malloc.tcache_count=0".
                // An entry with an empty value gets no colon.
                entry += (entry.size() > std::strlen(TUNABLES) ? ":" : "") +
                         std::string(NO_THREAD_CACHE);
                tuned = true;
            }
            entries.push_back(entry);
        }
        if (!tuned) {
            entries.push_back(std::string(TUNABLES) + NO_THREAD_CACHE);
        }
        return entries;
    }();
    return environment;
}
using tktools::SelfPath;

constexpr int EXIT_CONFORMS = 0;
// Also returned when the kit cannot make its folder or load the clip, so this code alone does not
// prove that a comparison failed.
constexpr int EXIT_NONCONFORMING = 1;
constexpr int EXIT_BAD_USE = 2;

// Time limits: a finite number of seconds above 0 and at most a day (a
// larger one cannot be waited for, and the clock would overflow).
constexpr double MOST_SECONDS = 86400.0;
// A CLI11 validator accepts by returning an empty string. Text that is not wholly a number is
// accepted here too, because CLI11's own conversion to double rejects it afterwards.
const CLI::Validator SECONDS(
    [](std::string& text) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        const bool number = !text.empty() && *end == '\0';
        // The range is tested as a whole and then negated so that "nan", which strtod takes as a
        // number, is refused: every comparison with it is false. "inf" fails the upper bound.
        return number && !(value > 0.0 && value <= MOST_SECONDS)
                   ? "must be a number of seconds above 0 and at most 86400, found " + text
                   : std::string();
    },
    "SECONDS in (0, 86400]");

// Filled by CLI11 while parsing and read by both roles. A child sees only what ChildArgs and the
// caller put on its command line, so an option that matters to the child must be passed on
// explicitly, as clipFrames is.
struct Options {
    std::string plugin;
    std::vector<std::string> cases;
    double timeout = 30.0;
    double clipTimeout = 300.0;
    bool list = false;
    bool clip = false;
    bool sensitivity = false;
    // 0 keeps the sample clip's default length.
    int32_t clipFrames = 0;
    // The roles of the child process.
    bool childProbe = false;
    // A non-empty case or clip string is itself what selects that child role.
    std::string childCase;
    // A path prefix, not a file: the child's library log goes to this string plus ".log".
    std::string childClip;
    std::string childResult;
};

// --- the child's side ---------------------------------------------------

int ChildMain(const Options& o, const tktools::TrackingApi& api)
{
    // The kit ends its child on a stop; the child has no safe point of its
    // own to wait for.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::string error;
    // Each stage that can fail has its own exit code: 3 for loading, 4 for finding or running the
    // work, 5 for writing the result. The kit treats any non-zero code as an abnormal end and
    // shows the tail of the child's log, which is where these stderr messages land.
    std::shared_ptr<KelExecutor> executor = LoadExecutorPlugin(o.plugin, &error);
    if (!executor) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    // Loading was the whole question, so the probe ends before any Execute call.
    if (o.childProbe) {
        return 0;
    }
    if (!o.childClip.empty()) {
        Clip clip;
        std::vector<TKTrackInfo> tracks;
        if (!LoadClip(o.clipFrames, &clip, &error) ||
            !RunClip(api, clip, executor, o.childClip + ".log", &tracks, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 4;
        }
        return WriteTracks(o.childResult, tracks) ? 0 : 5;
    }
    // Only the case's name crosses the process boundary; the steps are built again here from the
    // same set, so kit and child must be the same binary.
    const Case* c = FindCase(o.childCase);
    if (c == nullptr) {
        std::fprintf(stderr, "no case %s\n", o.childCase.c_str());
        return 4;
    }
    std::vector<StepResult> results = RunCase(*c, executor.get());
    // Exit code 0 is given only after the results are written, which is why the kit opens the file
    // only after a clean exit.
    return WriteResults(o.childResult, results) ? 0 : 5;
}

// --- the kit's side -----------------------------------------------------

// A stop asked for by a signal: no verdict, the children already ended.
int Interrupted()
{
    // Flushed first so that case lines still in the buffer come out before the message on stderr.
    std::fflush(stdout);
    std::fprintf(stderr, "check-executor: %s; no verdict\n", tktools::StopReason());
    return tktools::StopExitCode();
}

// The part shared by all child command lines: this binary, the subcommand and the plugin. The
// caller appends the options that select the role.
std::vector<std::string> ChildArgs(const Options& o)
{
    return {SelfPath(), "check-executor", o.plugin};
}

void PrintCheck(FILE* out, const EntryCheck& check)
{
    if (check.measured) {
        std::fprintf(out,
                     "    %-34s max abs %9.3e  rel %9.3e  tol %7.1e  (call %d, position %d)%s\n",
                     check.entry.c_str(), check.maxAbs, check.maxRel, check.tolerance,
                     check.worstStep, check.worstPosition, check.ok ? "" : "  FAIL");
    } else {
        std::fprintf(out, "    %-34s %s (call %d)%s\n", check.entry.c_str(), check.note.c_str(),
                     check.worstStep, check.ok ? "" : "  FAIL");
    }
}

// One line on why a case failed. A failure of the whole case takes the place of the entry list;
// otherwise the failed entries are joined with commas.
std::string FailedEntries(const CaseVerdict& v)
{
    if (!v.failure.empty()) {
        return v.failure;
    }
    std::string names;
    for (const EntryCheck& check : v.checks) {
        if (!check.ok) {
            names += (names.empty() ? "" : ", ") + check.entry;
        }
    }
    return names;
}

// Runs one case on both sides and compares them. The reference comes from a CPU executor created
// for this case alone, so no state passes from one case to the next, and the plugin gets the same
// isolation from its own process.
CaseVerdict CheckCase(const Options& o, const Case& c, const std::string& folder)
{
    std::shared_ptr<tkhost::CpuKelExecutor> cpu = tkhost::CpuKelExecutor::Create();
    std::vector<StepResult> reference = RunCase(c, cpu.get());

    const std::string result = folder + "/" + c.name + ".results";
    std::vector<std::string> args = ChildArgs(o);
    args.insert(args.end(), {"--child-case", c.name, "--child-result", result});
    // The time limit covers the child's whole life, which means loading the plugin and all rounds
    // of the case, not a single call.
    ChildOutcome outcome =
        RunChild(args, folder + "/" + c.name + ".log", o.timeout, &PluginEnvironment());
    CaseVerdict verdict;
    verdict.name = c.name;
    std::vector<StepResult> plugin;
    // A crash, a timeout and a non-zero exit all end here. The log tail follows a newline, so the
    // first line of the failure can stand alone in the closing summary.
    if (outcome.kind != ChildOutcome::Kind::EXITED || outcome.code != 0) {
        verdict.ok = false;
        verdict.failure = "the plugin's process ended abnormally: " + outcome.Describe(o.timeout) +
                          "\n" + outcome.logTail;
        return verdict;
    }
    if (!ReadResults(result, &plugin)) {
        verdict.ok = false;
        verdict.failure = "the plugin's process wrote no readable results";
        return verdict;
    }
    return CompareCase(c, reference, plugin);
}

int CheckCases(const Options& o, const std::string& folder, FILE* out)
{
    std::vector<const Case*> selected;
    // Walking the set instead of the requested names keeps the set's order and runs a case once
    // even if --case names it twice. With no names, every case is wanted.
    for (const Case& c : CaseSet()) {
        bool wanted = o.cases.empty();
        for (const std::string& name : o.cases) {
            wanted = wanted || name == c.name;
        }
        if (wanted) {
            selected.push_back(&c);
        }
    }
    // Unknown names are refused before any case runs; otherwise a misspelt name would just shrink
    // the selection and the rest could still end in "conforms".
    for (const std::string& name : o.cases) {
        if (FindCase(name) == nullptr) {
            std::fprintf(stderr, "check-executor: no case named %s (see --list)\n", name.c_str());
            return EXIT_BAD_USE;
        }
    }
    std::fprintf(out,
                 "check-executor: case set %d, %zu cases, plugin %s, reference: the CPU executor\n",
                 CASE_SET_VERSION, selected.size(), o.plugin.c_str());
    std::vector<CaseVerdict> failed;
    for (const Case* c : selected) {
        CaseVerdict v = CheckCase(o, *c, folder);
        // Tested before the verdict is printed, because a child ended by the stop looks the same
        // as a plugin that crashed.
        if (tktools::StopRequested()) {
            return Interrupted();
        }
        std::fprintf(out, "%s %-28s %s\n", v.ok ? "[ ok ]" : "[FAIL]", c->name.c_str(),
                     c->what.c_str());
        if (!v.failure.empty()) {
            std::fprintf(out, "    %s\n", v.failure.c_str());
        }
        for (const EntryCheck& check : v.checks) {
            PrintCheck(out, check);
        }
        if (!v.ok) {
            failed.push_back(v);
        }
    }
    if (failed.empty()) {
        std::fprintf(out, "verdict: conforms (%zu of %zu cases)\n", selected.size(),
                     selected.size());
        return EXIT_CONFORMS;
    }
    std::fprintf(out, "verdict: does not conform: %zu of %zu cases fail\n", failed.size(),
                 selected.size());
    for (const CaseVerdict& v : failed) {
        std::string why = FailedEntries(v);
        // Keeps the first line only. Without a newline find returns npos, and substr then keeps
        // the whole text.
        why = why.substr(0, why.find('\n'));
        std::fprintf(out, "  %s: %s\n", v.name.c_str(), why.c_str());
    }
    return EXIT_NONCONFORMING;
}

int CheckClip(const Options& o, const tktools::TrackingApi& api, const std::string& folder,
              FILE* out)
{
    std::string error;
    Clip clip;
    if (!LoadClip(o.clipFrames, &clip, &error)) {
        std::fprintf(stderr, "check-executor: %s\n", error.c_str());
        return EXIT_NONCONFORMING;
    }
    std::fprintf(out,
                 "check-executor --clip: the library over the sample clip (%zu frames, %d x %d, "
                 "NV21 then NV12), plugin %s against the CPU executor\n",
                 clip.yuv.size(), clip.width, clip.height, o.plugin.c_str());
    std::vector<TKTrackInfo> reference;
    if (!RunClip(api, clip, tkhost::CpuKelExecutor::Create(), folder + "/reference.log", &reference,
                 &error)) {
        // RunClip also returns false on a stop, so the two causes are told apart here.
        if (tktools::StopRequested()) {
            return Interrupted();
        }
        std::fprintf(stderr, "check-executor: %s\n", error.c_str());
        return EXIT_NONCONFORMING;
    }
    const std::string result = folder + "/clip.tracks";
    std::vector<std::string> args = ChildArgs(o);
    // The prefix gives the library log the name plugin.log, apart from clip.log, which takes the
    // child's own output.
    args.insert(args.end(), {"--child-clip", folder + "/plugin", "--child-result", result});
    // The child renders its own clip, so it needs the same cut; a different length would be
    // counted as mismatched frames. At 0 the option is left out, since it accepts positive numbers
    // only.
    if (o.clipFrames > 0) {
        args.insert(args.end(), {"--clip-frames", std::to_string(o.clipFrames)});
    }
    ChildOutcome outcome =
        RunChild(args, folder + "/clip.log", o.clipTimeout, &PluginEnvironment());
    if (tktools::StopRequested()) {
        return Interrupted();
    }
    std::vector<TKTrackInfo> plugin;
    // The condition short-circuits: the tracks are read only after a clean exit.
    if (outcome.kind != ChildOutcome::Kind::EXITED || outcome.code != 0 ||
        !ReadTracks(result, &plugin)) {
        std::fprintf(out, "[FAIL] the plugin's process ended abnormally: %s\n%s",
                     outcome.Describe(o.clipTimeout).c_str(), outcome.logTail.c_str());
        std::fprintf(out, "verdict: does not conform\n");
        return EXIT_NONCONFORMING;
    }
    TrackComparison c = CompareTracks(reference, plugin);
    PrintComparison(out, c);
    std::fprintf(out, "verdict: %s\n",
                 c.Conforms() ? "conforms (same ids, boxes within tolerance)" : "does not conform");
    return c.Conforms() ? EXIT_CONFORMS : EXIT_NONCONFORMING;
}

int Run(const Options& o, const tktools::TrackingApi& api)
{
    // The child role is settled before the log callback is silenced, so that the plugin side's log
    // lines still reach the child's log.
    if (o.childProbe || !o.childCase.empty() || !o.childClip.empty()) {
        return ChildMain(o, api);
    }
    // The reference refuses the refusal cases with a line each; the
    // plugin's own lines go to its child's log.
    tkhost::SetLogCallback([](const char*, void*) {}, nullptr);
    if (o.list) {
        std::printf("case set %d\n", CASE_SET_VERSION);
        for (const Case& c : CaseSet()) {
            std::printf("  %-28s %s\n", c.name.c_str(), c.what.c_str());
        }
        return EXIT_CONFORMS;
    }
    // The sensitivity run uses the CPU executor alone and is the one mode past this point that
    // needs no plugin.
    if (!o.sensitivity && o.plugin.empty()) {
        std::fprintf(
            stderr,
            "check-executor: name the plugin (a shared library exporting " KEL_EXECUTOR_FACTORY_NAME
            ")\n");
        return EXIT_BAD_USE;
    }
    const std::string folder = MakeTempFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "check-executor: cannot make a temporary folder\n");
        return EXIT_NONCONFORMING;
    }
    // From here on the branches set the code instead of returning, so that each path reaches
    // RemoveTempFolder below.
    int code = EXIT_CONFORMS;
    if (o.sensitivity) {
        std::string error;
        Clip clip;
        if (!LoadClip(o.clipFrames, &clip, &error)) {
            std::fprintf(stderr, "check-executor: %s\n", error.c_str());
            code = EXIT_NONCONFORMING;
        } else {
            code = RunSensitivity(api, clip, folder, stdout);
        }
    } else {
        // The plugin must load before any case can say anything.
        std::vector<std::string> args = ChildArgs(o);
        args.push_back("--child-probe");
        ChildOutcome probe = RunChild(args, folder + "/probe.log", o.timeout, &PluginEnvironment());
        if (tktools::StopRequested()) {
            code = Interrupted();
        } else if (probe.kind != ChildOutcome::Kind::EXITED || probe.code != 0) {
            std::printf("check-executor: the plugin cannot be loaded (%s):\n%s",
                        probe.Describe(o.timeout).c_str(), probe.logTail.c_str());
            std::printf("verdict: does not conform\n");
            code = EXIT_NONCONFORMING;
        } else {
            code = o.clip ? CheckClip(o, api, folder, stdout) : CheckCases(o, folder, stdout);
        }
    }
    std::fflush(stdout);
    RemoveTempFolder(folder);
    return code;
}

}  // namespace

void RegisterCheckExecutorCommand(CLI::App& app, const tktools::TrackingApi& api)
{
    // CLI11 keeps references to these fields and writes them while parsing, after this function
    // has returned. The callback's copy of the pointer keeps them alive until then.
    auto o = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "check-executor",
        "Check an accelerator executor plugin (a shared library exporting CreateKelExecutor) "
        "against the executor contract: the versioned case set, or with --clip the whole "
        "library over the sample clip; exit 0 only when it conforms");
    // Not marked as required, because --list and --sensitivity work without it; Run reports a
    // missing plugin itself.
    command->add_option("plugin", o->plugin, "the plugin's shared library (.so)");
    command->add_option("--case", o->cases, "run only this case (repeatable; see --list)");
    command->add_option("--timeout", o->timeout, "seconds a case may take before it counts as hung")
        ->capture_default_str()
        ->check(SECONDS);
    command->add_flag("--list", o->list, "list the cases of the set and exit");
    command->add_flag("--clip", o->clip,
                      "run the library over the sample clip with the plugin and with the CPU "
                      "executor and compare the tracks");
    command->add_option("--clip-frames", o->clipFrames, "with --clip: cut the clip to N frames")
        ->check(CLI::PositiveNumber);
    command->add_option("--clip-timeout", o->clipTimeout, "seconds the clip run may take")
        ->capture_default_str()
        ->check(SECONDS);
    command->add_flag("--sensitivity", o->sensitivity,
                      "measure how errors of known size in the CPU executor's outputs move the "
                      "tracks of the sample clip (the basis of the tolerances)");
    // The child process's roles, not for people.
    command->add_flag("--child-probe", o->childProbe)->group("");
    command->add_option("--child-case", o->childCase)->group("");
    command->add_option("--child-clip", o->childClip)->group("");
    command->add_option("--child-result", o->childResult)->group("");
    command->callback([o, api]() {
        int code = Run(*o, api);
        if (code != 0) {
            // A CLI11 callback returns nothing, so a non-zero code travels in the exception to
            // whoever handles the parse; a plain return means success.
            throw CLI::RuntimeError(code);
        }
    });
}

}  // namespace tkconformance
