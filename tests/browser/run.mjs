// Runs every tests/*.test.mjs against one environment (servers and one browser). A test file exports
// `tests`: a list of { name, run(context) }, where context holds the environment and a fresh page.
// Names given on the command line pick the tests whose name contains one of them; --files=a,b runs only
// the files a.test.mjs and b.test.mjs, --except=a,b every file but those (CTest runs groups of files beside
// each other, each with servers and a browser of its own). A test that starts
// servers of its own gives its own time limit (`timeoutMs`); when it fails, the last lines those servers
// wrote are shown and their whole output is kept beside the screenshots. Every limit, Playwright's default for a wait
// too, is scaled by the build's time factor.
import { readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Environment, SanitizerReport, actionLimitMs, artifactDir, beginTestServers, endTestServers, layoutLimitMs,
         pollStateOf, scaled, withTimeout } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fileOption = (name) => process.argv.slice(2).filter((arg) => arg.startsWith(`--${name}=`))
    .flatMap((arg) => arg.slice(name.length + 3).split(",").filter(Boolean));
const onlyFiles = fileOption("files");
const exceptFiles = fileOption("except");
const filters = process.argv.slice(2).filter((arg) => !arg.startsWith("--"));
// The limit of a test that names none: such a test opens a device page and a few tabs, and on two cores
// shared with busy loops and other tests a factory layout alone takes 30-36 s (see layoutLimitMs). It only
// catches a test that stopped.
const testTimeoutMs = layoutLimitMs;

async function collect() {
    const folder = path.join(here, "tests");
    const all = [];
    const stems = readdirSync(folder).filter((name) => name.endsWith(".test.mjs"))
        .map((name) => name.replace(".test.mjs", "")).sort();
    for (const wanted of [...onlyFiles, ...exceptFiles].filter((stem) => !stems.includes(stem))) {
        throw new Error(`no test file ${wanted}.test.mjs`);
    }
    const picked = stems.filter((stem) => (onlyFiles.length === 0 || onlyFiles.includes(stem)) &&
                                          !exceptFiles.includes(stem));
    for (const file of picked.map((stem) => `${stem}.test.mjs`)) {
        const module = await import(pathToFileURL(path.join(folder, file)).href);
        for (const test of module.tests) {
            all.push({ ...test, name: `${file.replace(".test.mjs", "")}: ${test.name}` });
        }
    }
    return all.filter((test) => filters.length === 0 || filters.some((f) => test.name.includes(f)));
}

// Playwright sets no limit on opening and closing a context: a browser that stops answering there ends the
// run with the step it hung in, instead of holding the group until CTest's limit without a word.
const browserStep = (promise, what) => withTimeout(promise, scaled(actionLimitMs), what);

async function runOnce(test) {
    const context = await browserStep(environment.newContext(test.contextOptions || {}),
                                      `opening a browser context for ${test.name}`);
    if (test.initScript) {
        await context.addInitScript(test.initScript);
    }
    const page = await browserStep(context.newPage(), `opening the page of ${test.name}`);
    // What the page itself reported (a WebSocket the browser failed shows only here).
    const pageMessages = [];
    page.on("console", (message) => {
        if (message.type() === "error" || message.type() === "warning") {
            pageMessages.push(`${message.type()}: ${message.text()}`);
        }
    });
    page.on("pageerror", (error) => pageMessages.push(`page error: ${error.message}`));
    const started = Date.now();
    environment.beginTest();
    beginTestServers(page);
    try {
        await withTimeout(test.run({ environment, context, page, artifactDir }),
                          scaled(test.timeoutMs || testTimeoutMs), test.name);
        // A fault the servers' sanitizers found while the test ran fails it, also one its own servers
        // printed when they stopped.
        const reports = [environment.takeSanitizerReports(), (await endTestServers({ failed: false })).reports]
            .filter(Boolean).join("\n");
        if (reports) {
            throw new SanitizerReport(reports);
        }
        console.log(`ok   ${test.name} (${Date.now() - started} ms)`);
        return "passed";
    } catch (error) {
        const prefix = `failed-${test.name.replace(/[^\w-]+/g, "_")}`;
        const shot = path.join(artifactDir, `${prefix}.png`);
        await page.screenshot({ path: shot }).catch(() => {});
        console.log(`FAIL ${test.name}: ${error.stack || error}\n  screenshot: ${shot}`);
        if (pageMessages.length > 0) {
            console.log(`--- page console (last 20):\n${pageMessages.slice(-20).join("\n")}`);
        }
        const pageStates = await Promise.all(context.pages().map(pollStateOf));
        console.log(`--- page poll state: ${pageStates.join(" | ") || "no page"}`);
        environment.recordStall(pageStates, prefix);
        const ownPages = await environment.takePageStates();
        if (ownPages) {
            console.log(`--- poll states of the pages the test opened: ${ownPages}`);
        }
        console.log(environment.serverOutput());
        const own = await endTestServers({ failed: true, testName: test.name });
        if (own.output) {
            console.log(own.output);
        }
        // A report printed while the test failed otherwise belongs to this run, not to the next.
        const reports = [environment.takeSanitizerReports(), own.reports].filter(Boolean).join("\n");
        if (reports) {
            console.log(reports);
        }
        const outcome = reports || error instanceof SanitizerReport ? "sanitizer report" : "failed";
        // The test's own line tells which of its waits ran out.
        const where = /\/tests\/[\w.-]+\.mjs:\d+/.exec(String(error.stack || ""))?.[0] ?? "";
        return `${outcome}: ${String(error.message || error).split("\n")[0]} ${where}`.trimEnd();
    } finally {
        // Each page closes as a user closes a tab, which ends its session: the headless shell closes a
        // context's pages without their pagehide, and the shared server's sessions stayed until they timed out.
        for (const open of context.pages()) {
            await browserStep(open.close(), `closing a page of ${test.name}`).catch(() => {});
        }
        await browserStep(context.close(), `closing the browser context of ${test.name}`);
    }
}

const tests = await collect();
const environment = new Environment();
let failed = 0;
// Repeated after the count: a log cut to its head and tail still names what failed.
const failures = [];
try {
    await environment.start();
    for (const test of tests) {
        // A failure fails the suite on its first run; a sanitizer report is one too.
        const outcome = await runOnce(test);
        if (outcome !== "passed") {
            failed += 1;
            failures.push(`${test.name}: ${outcome}`);
        }
    }
} catch (error) {
    failed = tests.length;
    console.log(`FAIL the run stopped: ${error.stack || error}`);
    console.log(environment.serverOutput());
} finally {
    try {
        await environment.stop();
    } catch (error) {
        failed += 1;
        console.log(`FAIL stopping the servers: ${error.message}`);
    }
}
console.log(`${tests.length - failed} of ${tests.length} browser tests passed`);
for (const failure of failures) {
    console.log(`failed: ${failure}`);
}
process.exit(failed === 0 && tests.length > 0 ? 0 : 1);
