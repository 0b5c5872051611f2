// Starts what the browser tests need, once for all of them: the simulated data server and the web server
// from the build tree (as scripts/run starts them, with the session connecting at once), and one headless
// Chromium. Every test gets a fresh browser context of that one browser.
import { spawn, spawnSync } from "node:child_process";
import { closeSync, copyFileSync, existsSync, fstatSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync,
         readlinkSync, readSync, rmSync, statSync, writeFileSync, writeSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.KELVOR_SOURCE_DIR || path.resolve(here, "..", "..");
export const binaryDir = process.env.KELVOR_BINARY_DIR || path.join(sourceDir, "build", "dev");
export const artifactDir = path.join(binaryDir, "test-artifacts", "browser");

// The tests run Chromium's headless shell: the same engine without the desktop browser's processes around
// it, which took a sixth of a browser group's CPU time. What a user sees is measured in the desktop browser.
const chromiumPath = process.env.KELVOR_CHROMIUM || "/usr/bin/chromium-headless-shell";
export const desktopChromium = "/usr/bin/chromium";

// Time limits grow with this factor in builds whose sanitizer makes the servers' work slower (CMake sets it).
const timeScale = Number(process.env.KELVOR_TIME_SCALE) || 1;
export function scaled(ms) {
    return ms * timeScale;
}

// A new session loads the factory layout tab by tab, one per update, and a settings load builds the tabs
// anew: on two cores shared with a busy loop and another test a whole layout took 30-36 s. The limit only
// catches a session that stopped.
export const layoutLimitMs = 120000;
// Playwright's own limit for an action or a wait that names none (a click, a screenshot, a page load). On two
// cores shared with busy loops and other tests, the browser took longer than 30 s for a screenshot of a whole
// layout; the limit only catches a page that stopped.
export const actionLimitMs = 120000;

export function withTimeout(promise, ms, name) {
    let timer;
    const limit = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`${name} took longer than ${ms} ms`)), ms);
    });
    return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Where a page's polling stands (qoclient.js's window.qoPollState): a page that stopped polling shows which
// wait it is stuck in.
export function pollStateOf(page) {
    return withTimeout(page.evaluate(() => (window.qoPollState ? JSON.stringify(window.qoPollState()) : "no poll state")),
                       scaled(10000), "reading the page's poll state").catch((error) => `not read: ${error.message}`);
}

const chromiumFlags = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

function freePort() {
    return new Promise((resolve, reject) => {
        const probe = net.createServer();
        probe.on("error", reject);
        probe.listen(0, "127.0.0.1", () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

// A sanitized server on a machine busy with other builds may take many seconds to start listening; a limit
// near that only turns load into failures, while a server that ended is reported at once.
const startLimitMs = 60000;

async function waitForPort(port, child, name) {
    const deadline = Date.now() + scaled(startLimitMs);
    while (Date.now() < deadline) {
        if (hasEnded(child)) {
            throw new Error(`${name} ${runState(child)} before it listened on port ${port}`);
        }
        if (listensOn(child, port)) {
            return;
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`nothing listens on port ${port} after ${scaled(startLimitMs) / 1000} s (${name})`);
}

// The inodes of the sockets listening on the port, from the kernel's tables.
function listeningInodes(port) {
    const inodes = new Set();
    for (const table of ["/proc/net/tcp", "/proc/net/tcp6"].filter(existsSync)) {
        for (const line of readFileSync(table, "utf8").split("\n").slice(1)) {
            const fields = line.trim().split(/\s+/);
            const listening = fields[3] === "0A";
            if (listening && fields.length > 9 && parseInt(fields[1].split(":")[1], 16) === port) {
                inodes.add(fields[9]);
            }
        }
    }
    return inodes;
}

// Whether the server itself listens on the port. A connection proves less: a server of another test that was
// given the same free port answers it too, and the page then talks to the wrong program.
function listensOn(child, port) {
    const inodes = listeningInodes(port);
    const descriptors = `/proc/${child.pid}/fd`;
    if (inodes.size === 0 || !existsSync(descriptors)) {
        return false;
    }
    return readdirSync(descriptors).some((fd) => {
        try {
            const link = readlinkSync(path.join(descriptors, fd));
            return link.startsWith("socket:[") && inodes.has(link.slice("socket:[".length, -1));
        } catch {
            return false;
        }
    });
}

// Starts a server on a free port and waits until it listens there. A port that another program took between
// the probe and the server's start ends the server with "Address already in use": it starts again on another.
async function startOnFreePort(launch, name) {
    for (let attempt = 1; ; ++attempt) {
        const port = await freePort();
        const child = launch(port);
        try {
            await waitForPort(port, child, name);
            return { port, child };
        } catch (error) {
            const portTaken = child.stderrText.split("\n")
                .some((line) => line.includes("Address already in use") && !line.includes("discovery"));
            if (attempt === 3 || !hasEnded(child) || !portTaken) {
                throw error;
            }
        }
    }
}

// Standard input is a pipe that closes when this process ends, however it ends: the simulator
// (--exit-with-stdin) then ends too. Standard output and error go straight into the file, so what a server
// wrote before it ended is kept whatever happens to this process, and a busy test never holds the server
// back on a full pipe. A restarted server adds to the file after a line that says so.
function start(program, args, name, outputFile) {
    const output = openSync(outputFile, "a");
    if (fstatSync(output).size > 0) {
        writeSync(output, `\n--- ${name} started again\n`);
    }
    let child;
    try {
        // Each server works in its pair's folder: what it writes beside itself (a calibration file) stays there.
        child = spawn(program, args, { cwd: path.dirname(outputFile), stdio: ["pipe", output, output] });
    } finally {
        closeSync(output);
    }
    child.outputFile = outputFile;
    child.label = name;
    child.reportedUpTo = statSync(outputFile).size;
    // What the server wrote so far (standard error and output together).
    Object.defineProperty(child, "stderrText", { get: () => readFileSync(outputFile, "utf8") });
    return child;
}

// The text of the file from the offset on, at most limit bytes of it (the last ones), and where it ended.
function readFrom(file, offset, limit = Infinity) {
    const size = existsSync(file) ? statSync(file).size : 0;
    const from = Math.max(offset, size - limit);
    if (from >= size) {
        return { text: "", end: Math.max(offset, size) };
    }
    const descriptor = openSync(file, "r");
    try {
        const bytes = Buffer.alloc(size - from);
        const read = readSync(descriptor, bytes, 0, bytes.length, from);
        return { text: bytes.subarray(0, read).toString("utf8"), end: from + read };
    } finally {
        closeSync(descriptor);
    }
}

// A fault the servers' sanitizers reported, or a server that ended on its own. It fails its test for good: a
// second run that passes does not make a data race or a memory fault flaky.
export class SanitizerReport extends Error {}

// What the sanitizers print when they find a fault (ThreadSanitizer's ERROR: a signal that ended the program).
const sanitizerMarkers = ["WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer", "ERROR: AddressSanitizer",
                          "ERROR: LeakSanitizer", "runtime error:"];

// The most of a server's output that a failure's tail is taken from.
const outputTailBytes = 65536;
// How much of a server's output is searched for the lines it told above debug level.
const toldOutputBytes = 4 * 1024 * 1024;

// The most of one report that is shown.
const reportLimit = 30000;

// The first sanitizer report a server printed since the last look, or "".
function newSanitizerReport(child) {
    if (!child) {
        return "";
    }
    const { text, end: readUpTo } = readFrom(child.outputFile, child.reportedUpTo);
    child.reportedUpTo = readUpTo;
    const starts = sanitizerMarkers.map((marker) => text.indexOf(marker)).filter((at) => at >= 0);
    if (starts.length === 0) {
        return "";
    }
    const start = text.lastIndexOf("\n", Math.min(...starts)) + 1;
    // A report of two stacks and the threads' origins runs to some 10 kB; its summary line ends it.
    const summary = text.indexOf("SUMMARY:", start);
    const end = summary >= 0 ? text.indexOf("\n", summary) + 1 || text.length : text.length;
    return `--- ${child.label} printed a sanitizer report:\n${text.slice(start, Math.min(end, start + reportLimit))}`;
}

// Whether a server still runs, or how it ended: a server that vanished without a sanitizer report was
// killed or crashed outside the sanitizers' reach; one the harness stopped says so.
function runState(child) {
    if (!hasEnded(child)) {
        return `running, pid ${child.pid}`;
    }
    const end = child.signalCode !== null ? `ended by ${child.signalCode}` : `ended with ${child.exitCode}`;
    return child.stoppedByHarness ? `${end} when the harness stopped it` : `${end} on its own`;
}

function hasEnded(child) {
    return child.exitCode !== null || child.signalCode !== null;
}

function stop(child) {
    // A server killed by a signal has no exit code, and no second "exit" event comes.
    if (!child || hasEnded(child)) {
        return Promise.resolve();
    }
    child.stoppedByHarness = true;
    return new Promise((resolve) => {
        const killer = setTimeout(() => child.kill("SIGKILL"), 10000);
        child.on("exit", () => { clearTimeout(killer); resolve(); });
        child.kill("SIGTERM");
    });
}

// The pairs the running test started, while the runner keeps a record (beginTestServers): their output
// files outlive the test's own stop, for the runner to show when the test failed.
let testPairs = null;
// The test's page: a pair the test stops takes a picture of it first, since the runner's own picture comes
// after the test stopped its servers, when every page shows its web server as not reached.
let testPage = null;

export function beginTestServers(page) {
    testPairs = [];
    testPage = page;
}

// Ends the record of the test's pairs: stops those still running (a test that ran out of time leaves its
// servers behind), shows their output when the test failed (the last lines here, the whole files beside
// the screenshots) and removes their folders. Returns the text to show and the sanitizer reports that came
// with the stop.
export async function endTestServers({ failed, testName }) {
    const pairs = testPairs ?? [];
    testPairs = null;
    testPage = null;
    const shown = [];
    const reports = [];
    for (const pair of pairs) {
        try {
            await pair.stopServers();
        } catch (error) {
            reports.push(error.message);
        }
        if (failed) {
            shown.push(`--- servers the test started (${pair.folder}):\n${pair.serverOutput(40)}`);
            pair.copyOutput(`failed-${testName.replace(/[^\w-]+/g, "_")}`);
        }
        pair.removeFolder(false);
    }
    return { output: shown.join("\n"), reports: reports.join("\n") };
}

// A page's poll is answered within the server's hold (50 ms) even when nothing changed: one unanswered for
// this long, or a page whose state cannot be read, is stuck on a server or in the browser. So is a page
// that gave up waiting and connects again (qoclient.js's answer limit), where its servers still run;
// elsewhere that is also what a page shows whose servers the test stopped.
const stalledAnswerMs = 30000;

function pageStalled(state, { serversRunning = false } = {}) {
    if (state.startsWith("not read")) {
        return true;
    }
    try {
        const { link, unanswered, msSinceAnswer } = JSON.parse(state);
        const waiting = Boolean(unanswered?.length) || (serversRunning && link === "none");
        return waiting && msSinceAnswer > scaled(stalledAnswerMs);
    } catch {
        return false;
    }
}

// The stacks of every thread of a running server, where gdb is installed; null otherwise.
function threadStacks(child) {
    if (!child || hasEnded(child)) {
        return null;
    }
    const gdb = spawnSync("gdb", ["-p", String(child.pid), "-batch", "-ex", "thread apply all bt 30"],
                          { encoding: "utf8", timeout: 120000, maxBuffer: 64 << 20 });
    return gdb.error ? null : `${gdb.stdout}${gdb.stderr}`;
}

// A page of the test's own pair that is closed while stuck: its servers' stacks go beside their output.
function recordStallOfTestPair(url, state) {
    const pair = testPairs?.find((candidate) => url.startsWith(candidate.url()));
    if (pair) {
        pair.writeStacks(state, pair.folder);
    }
}

// A simulator and a web server of the build tree with folders of their own. Tests that change the simulator
// (drop a device, fault it) start a pair of their own, so the shared one stays as every test expects. Each
// server's standard output and error go to a file in the pair's folder.
export class ServerPair {
    // simulatorArgs go to qoDataServer, webServerArgs to qoWebServer after the common ones. A pair that does
    // not come up is stopped: nobody else holds it to stop it later.
    async start(options = {}) {
        try {
            return await this.startBoth(options);
        } catch (error) {
            await this.stop().catch(() => {});
            throw error;
        }
    }

    async startBoth({ simulatorArgs = [], webServerArgs = ["--discovery", "0"] }) {
        this.folder = mkdtempSync(path.join(os.tmpdir(), "kelvor-browser-"));
        this.heldForTest = testPairs !== null;
        testPairs?.push(this);
        for (const sub of ["data", "setting", "log"]) {
            mkdirSync(path.join(this.folder, sub));
        }
        this.simulatorArgs = simulatorArgs;
        ({ port: this.simulatorPort, child: this.simulator } =
            await startOnFreePort((port) => this.launchSimulator(port), "qoDataServer"));

        ({ port: this.port, child: this.webServer } = await startOnFreePort((port) => start(
            path.join(binaryDir, "bin", "qoWebServer"), [
                "--port", String(port), "--server-port", String(this.simulatorPort),
                "--wait-on-exit", "0", "--resource-path", path.join(sourceDir, "resources"),
                "--data-path", path.join(this.folder, "data"), "--setting-path", path.join(this.folder, "setting"),
                "--log-path", path.join(this.folder, "log"), ...webServerArgs,
            ], "qoWebServer", path.join(this.folder, "qoWebServer.out")), "qoWebServer"));
        return this;
    }

    launchSimulator(port, extraArgs = []) {
        return start(path.join(binaryDir, "DataServer", "qoDataServer"),
                     ["--port", String(port), "--exit-with-stdin", ...this.simulatorArgs, ...extraArgs],
                     "qoDataServer", path.join(this.folder, "qoDataServer.out"));
    }

    // Kills the simulator as a crash would (SIGKILL) and starts a new one on its port, with these arguments
    // added. Its sanitizer reports so far count: they are taken first.
    async restartSimulator(extraArgs = []) {
        const reports = newSanitizerReport(this.simulator);
        if (reports) {
            throw new SanitizerReport(reports);
        }
        this.simulator.stoppedByHarness = true;
        await new Promise((resolve) => {
            this.simulator.on("exit", resolve);
            this.simulator.kill("SIGKILL");
        });
        this.simulator = this.launchSimulator(this.simulatorPort, extraArgs);
        await waitForPort(this.simulatorPort, this.simulator, "qoDataServer");
    }

    url(route = "/") {
        return `http://127.0.0.1:${this.port}${route}`;
    }

    // Fails when a server printed a sanitizer report that nobody took yet. The servers' output stays while
    // the runner holds the pair for its test.
    async stop() {
        if (this.heldForTest && testPage && this.webServer && !hasEnded(this.webServer)) {
            // Only a record for a failure: a page that paints no frame (one that is being replaced) must not
            // hold the test for Playwright's whole action limit.
            await testPage.screenshot({ path: path.join(this.folder, "page-before-stop.png"), timeout: scaled(10000) })
                .catch(() => {});
            const state = await pollStateOf(testPage);
            if (pageStalled(state)) {
                this.writeStacks(state, this.folder);
            }
        }
        try {
            await this.stopServers();
        } finally {
            this.removeFolder(this.heldForTest);
        }
    }

    async stopServers() {
        const ended = this.endedOnTheirOwn();
        await stop(this.webServer);
        await stop(this.simulator);
        const reports = [this.takeSanitizerReports(), ended].filter(Boolean).join("\n");
        if (reports) {
            throw new SanitizerReport(reports);
        }
    }

    removeFolder(keepOutput) {
        if (!this.folder) {
            return;
        }
        const removed = keepOutput ? ["data", "setting", "log"].map((sub) => path.join(this.folder, sub)) : [this.folder];
        for (const folder of removed) {
            rmSync(folder, { recursive: true, force: true });
        }
    }

    // The sanitizer reports the servers printed since the last call, or "".
    takeSanitizerReports() {
        return [this.webServer, this.simulator].map(newSanitizerReport).filter(Boolean).join("\n");
    }

    // How the servers that ended before the harness stopped them ended, with their last lines, each told
    // once; "" while both run. A sanitizer's report they printed is taken by takeSanitizerReports.
    endedOnTheirOwn() {
        return [this.webServer, this.simulator]
            .filter((child) => child && hasEnded(child) && !child.stoppedByHarness && !child.endTold)
            .map((child) => {
                child.endTold = true;
                const { text } = readFrom(child.outputFile, 0, outputTailBytes);
                return `--- ${child.label} ${runState(child)}:\n${text.split("\n").slice(-40).join("\n")}`;
            })
            .join("\n");
    }

    // While a page's poll is stuck: what each running server's threads are doing, in the folder as
    // "<prefix><label>-threads.txt" (copyOutput takes those of the pair's own folder).
    writeStacks(pageState, folder, prefix = "") {
        for (const child of [this.webServer, this.simulator]) {
            const stacks = threadStacks(child);
            if (stacks) {
                writeFileSync(path.join(folder, `${prefix}${child.label}-threads.txt`), `page: ${pageState}\n${stacks}`);
            }
        }
    }

    // The last lines the servers wrote, for a failing test. Debug lines are left out: a server that the
    // harness stops writes hundreds of them, which would hide what it told before (its whole output is
    // copied beside the test's screenshot).
    serverOutput(lines = 20) {
        return [this.webServer, this.simulator]
            .filter(Boolean)
            .map((child) => {
                const { text } = readFrom(child.outputFile, 0, toldOutputBytes);
                const told = text.split("\n").filter((line) => !line.includes("] [debug] "));
                return `--- ${child.label} (${runState(child)}):\n${told.slice(-lines).join("\n")}`;
            })
            .join("\n");
    }

    // Copies the servers' whole output and the page's picture before they stopped beside the screenshots,
    // under the prefix.
    copyOutput(prefix) {
        const files = [this.webServer, this.simulator].filter(Boolean)
            .map((child) => [child.outputFile, `${prefix}-${child.label}.out`]);
        files.push([path.join(this.folder, "page-before-stop.png"), `${prefix}-before-stop.png`]);
        for (const child of [this.webServer, this.simulator].filter(Boolean)) {
            files.push([path.join(this.folder, `${child.label}-threads.txt`), `${prefix}-${child.label}-threads.txt`]);
        }
        for (const [from, to] of files) {
            if (existsSync(from)) {
                copyFileSync(from, path.join(artifactDir, to));
            }
        }
    }
}

export class Environment {
    // The pages of newPage still open, and where the polling of those closed since the last look stood.
    openPages = new Set();
    closedPageStates = [];

    async start({ browserPath = chromiumPath } = {}) {
        mkdirSync(artifactDir, { recursive: true });
        this.servers = await new ServerPair().start();
        this.simulatorPort = this.servers.simulatorPort;
        this.port = this.servers.port;

        this.browser = await chromium.launch({
            executablePath: browserPath,
            headless: true,
            // Playwright gives the browser a fresh --user-data-dir of its own and removes it afterwards.
            args: chromiumFlags,
        });
        return this;
    }

    // A browser context whose pages wait as long as the suite's limit allows.
    async newContext(options = {}) {
        const context = await this.browser.newContext(options);
        context.setDefaultTimeout(scaled(actionLimitMs));
        return context;
    }

    // A page in a context of its own, which closes with the page. A test closes such pages before it
    // fails, so each keeps where its polling stood when it was closed.
    async newPage(options = {}) {
        const context = await this.newContext(options);
        const page = await context.newPage();
        page.on("close", () => context.close().catch(() => {}));
        const close = page.close.bind(page);
        page.close = async (...args) => {
            this.openPages.delete(page);
            const state = await pollStateOf(page);
            this.closedPageStates.push(`closed ${page.url()}: ${state}`);
            if (pageStalled(state, { serversRunning: true })) {
                recordStallOfTestPair(page.url(), state);
            }
            return close(...args);
        };
        this.openPages.add(page);
        return page;
    }

    // A test begins: the pages closed before it are no more of interest.
    beginTest() {
        this.closedPageStates = [];
    }

    // Where the polling of the pages of newPage stands, or stood when they were closed since the last call.
    async takePageStates() {
        const open = await Promise.all([...this.openPages].map(async (page) => `open ${page.url()}: ${await pollStateOf(page)}`));
        return [...this.closedPageStates.splice(0), ...open].join(" | ");
    }

    url(route = "/") {
        return this.servers.url(route);
    }

    async stop() {
        await this.browser?.close().catch(() => {});
        await this.servers?.stop();
    }

    serverOutput() {
        return this.servers ? this.servers.serverOutput() : "";
    }

    // The shared servers' threads while one of the failed test's pages is stuck, beside its screenshot.
    recordStall(pageStates, prefix) {
        const stalled = pageStates.find(pageStalled);
        if (stalled && this.servers) {
            this.servers.writeStacks(stalled, artifactDir, `${prefix}-`);
        }
    }

    // The shared servers' sanitizer reports since the last call, and how a shared server ended that ended
    // on its own: every test after it would fail for it.
    takeSanitizerReports() {
        return this.servers ? [this.servers.takeSanitizerReports(), this.servers.endedOnTheirOwn()]
            .filter(Boolean).join("\n") : "";
    }
}

// How late a busy server's answers reach the page: the page then sends a user's next steps together.
export const busyAnswerDelayMs = 300;

// The page's WebSocket answers reach it late by `ms` of what this returns, as a busy server's do (none at
// first).
export async function delayAnswers(page) {
    const delay = { ms: 0 };
    await page.routeWebSocket(/\/ws$/, (ws) => {
        const server = ws.connectToServer();
        ws.onMessage((message) => server.send(message));
        server.onMessage((message) => setTimeout(() => ws.send(message), delay.ms));
    });
    return delay;
}

// Chooses a file in the page's file input as a user would (Playwright's file helpers do not take XHTML's
// lower-case element names) and returns the server's answer to the upload it starts.
export async function chooseFile(page, inputSelector, fileName, content, type = "text/plain") {
    const [answer] = await Promise.all([
        page.waitForResponse((response) => response.url().includes("/upload")),
        page.evaluate(([selector, name, text, mime]) => {
            const input = document.querySelector(selector);
            const chosen = new DataTransfer();
            chosen.items.add(new File([text], name, { type: mime }));
            input.files = chosen.files;
            input.dispatchEvent(new Event("change", { bubbles: true }));
        }, [inputSelector, fileName, content, type]),
    ]);
    return answer;
}

// Shows a row's tab as a user does, by a click on its label (the whole label, not a part of it). The layout's
// tabs arrive one per update after the page opens; a click that lands while a tab bar is rebuilt can miss, as
// a user's can, and the tab is then clicked again.
export async function showTab(page, label) {
    const exact = new RegExp(`^\\s*${label.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\s*$`);
    const shown = (text) => [...document.querySelectorAll("li.tabselect.selected")]
        .some((li) => li.textContent.trim() === text);
    for (let attempt = 1; ; ++attempt) {
        await page.locator("li.tabselect label").filter({ hasText: exact }).first().click();
        try {
            await page.waitForFunction(shown, label, { timeout: scaled(10000) });
            return;
        } catch (error) {
            if (attempt === 3) {
                throw error;
            }
        }
    }
}
