// The PID tab as a user on a KX2 with the PID option meets it. PID 0 reads aux input 0 and drives aux
// output 0, and the simulator's plant between them is a low-pass of gain 1 and 100 Hz. The advisor asked for
// a 1 kHz PI loop on that plant, its gains sent to the instrument and the PID enabled: a setpoint step
// rises and overshoots as the advisor's step response predicts. Then, with a hum on the plant and poor
// gains, the auto-tune lowers the error's variance and leaves the best gains it measured on the instrument;
// its traffic stands in the session's API command log.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";

import { ServerPair, scaled, showTab, sourceDir } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";
import { choose, enter } from "./devicestate.test.mjs";
import { addTabFromSideBar } from "./numerical.test.mjs";
import { advisorReadoutsShowUnits, simulatorValue } from "./plltab.test.mjs";
import { control, readControlPort } from "./sessiondialog.test.mjs";

const pidNode = (name) => `/${device}/pids/0/${name}`;
const field = (suffix) => `[id$="pid0${suffix}"]`;
const tolerance = 0.2;
const humFrequency = 200;  // Hz

async function startServers(artifactDir, instrument = "KX2LI:PID") {
    const servers = new ServerPair();
    const controlFile = path.join(artifactDir, `pid-control-port-${process.pid}`);
    // Debug level: the advisor logs the gains a tuning run keeps.
    await servers.start({ simulatorArgs: ["--device", `${instrument}@${device}`, "--control-port", "0",
                                          "--control-port-file", controlFile],
                          webServerArgs: ["--discovery", "0", "--debug", "2"] });
    servers.controlPort = await readControlPort(controlFile);
    return servers;
}

async function simulatorSet(servers, node, value) {
    assert.equal(await control(servers.controlPort, `node ${node} ${value}`), "ok");
}

// Waits until the instrument's node holds the value (the page's texts carry six digits).
export async function instrumentReaches(servers, node, want) {
    const deadline = Date.now() + scaled(20000);
    let value = NaN;
    while (Date.now() < deadline) {
        value = await simulatorValue(servers, node);
        if (Math.abs(value - want) <= 1e-5 * Math.abs(want)) {
            return value;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.fail(`${node} is ${value}, not ${want}`);
}

// The number a visible field last reported.
export async function reported(page, selector) {
    const handle = await page.waitForFunction((s) => {
        const shown = [...document.querySelectorAll(s)].find((e) => e.offsetParent !== null)?.getAttribute("data-qolast");
        return shown !== undefined && shown !== null && shown !== "" && !Number.isNaN(Number(shown)) ? shown : null;
    }, selector, { timeout: scaled(20000) }).catch(async (error) => {
        const html = await page.evaluate((s) => [...document.querySelectorAll(s)].map((e) => e.outerHTML).join("\n"), selector);
        throw new Error(`${selector} reports no number: ${html}\n${error.message}`);
    });
    return Number(await handle.jsonValue());
}

// Rise time (10 % to 90 % of the final value) and overshoot (relative to it) of [time, value] pairs.
function stepFigures(samples) {
    const final = samples[samples.length - 1][1];
    const crossing = (level) => {
        const k = samples.findIndex(([, y]) => y >= level * final);
        const [t0, y0] = samples[k - 1];
        const [t1, y1] = samples[k];
        return t0 + (level * final - y0) * (t1 - t0) / (y1 - y0);
    };
    const peak = Math.max(...samples.map(([, y]) => y));
    return { rise: crossing(0.9) - crossing(0.1), overshoot: peak / final - 1, final };
}

// The error stream's variance over half a second of the instrument's time, as a second client records it
// (samples the data server dropped for the lagging client leave the variance as it is).
async function errorVariance(servers, artifactDir, name) {
    const output = path.join(artifactDir, `pid-error-${name}.txt`);
    const recorder = spawn("/usr/bin/python3", [
        path.join(sourceDir, "tests", "browser", "spectrum_recorder.py"), "--holes-allowed",
        String(servers.simulatorPort), "0.5",
        pidNode("stream/error"), output,
    ], { stdio: ["ignore", "ignore", "pipe"] });
    let errors = "";
    recorder.stderr.on("data", (chunk) => { errors += chunk; });
    assert.equal(await new Promise((resolve) => recorder.on("exit", resolve)), 0, errors);
    const values = readFileSync(output, "utf8").trim().split("\n").map((line) => Number(line.split(" ")[1]));
    assert.ok(values.length > 20000, `only ${values.length} error samples`);
    const mean = values.reduce((s, v) => s + v, 0) / values.length;
    return values.reduce((s, v) => s + (v - mean) ** 2, 0) / values.length;
}

// What the web server logged, in its log folder.
function webServerLog(servers) {
    const folder = path.join(servers.folder, "log");
    return readdirSync(folder, { recursive: true })
        .map((name) => path.join(folder, name))
        .filter((file) => statSync(file).isFile())
        .map((file) => readFileSync(file, "utf8"))
        .join("\n");
}

// Waits until the stopped tuning series has ended and the instrument holds the pair its last run logged as kept;
// returns that pair.
async function instrumentKeeps(servers) {
    const deadline = Date.now() + scaled(20000);
    const near = (value, want) => Math.abs(value - want) <= 1e-5 * Math.abs(want);
    let kept;
    let held;
    do {
        const log = webServerLog(servers);
        const end = log.indexOf("PID Advisor: tuning interrupted");
        const logged = end < 0 ? undefined
                               : [...log.slice(0, end).matchAll(/PID tuning keeps P = (\S+) I = (\S+)/g)].pop();
        kept = logged && { p: Number(logged[1]), i: Number(logged[2]) };
        held = { p: await simulatorValue(servers, pidNode("p")), i: await simulatorValue(servers, pidNode("i")) };
        if (kept && near(held.p, kept.p) && near(held.i, kept.i)) {
            return held;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    } while (Date.now() < deadline);
    assert.fail(kept ? `the instrument holds P ${held.p}, I ${held.i}, not the kept P ${kept.p}, I ${kept.i}`
                     : `no tuning run ended with kept gains; the instrument holds P ${held.p}, I ${held.i}`);
}

// The lines of the sessions' API command logs by file (the page's session is the one that tunes).
export function apiLogs(servers) {
    const folder = path.join(servers.folder, "data", "Log");
    const files = readdirSync(folder).filter((name) => name.startsWith("APIcommands_log_"));
    assert.ok(files.length > 0, `no API command log in ${folder}`);
    return new Map(files.map((file) => [file, readFileSync(path.join(folder, file), "utf8").split("\n")]));
}

// Where each log ends now, for apiLogLinesSince: every session's log grows on its own.
function apiLogMark(servers) {
    return new Map([...apiLogs(servers)].map(([file, lines]) => [file, lines.length - 1]));
}

function apiLogLinesSince(servers, mark) {
    return [...apiLogs(servers)].flatMap(([file, lines]) => lines.slice(mark.get(file) ?? 0));
}

// The device page with a PID tab dropped on it, shown.
async function openPidTab(page, servers, tabCount) {
    await openDevicePage(page, servers, tabCount);
    await addTabFromSideBar(page, "tab-pid.html", page.locator("li.tabselect"),
                            page.locator("li.tabselect", { hasText: "PID" }));
    await showTab(page, "PID");
}

// The PID tab with PID 0 from aux input 0 to aux output 0, the simulator's plant between them.
async function openAuxiliaryLoop(page, servers) {
    await openPidTab(page, servers);
    await choose(page, `select${field("input")}`, "4");
    await choose(page, `select${field("output")}`, "3");
    await instrumentReaches(servers, pidNode("input"), 4);
    await instrumentReaches(servers, pidNode("output"), 3);
    // The channel select offers the aux inputs now.
    await page.waitForFunction((s) => document.querySelector(s)?.options.length >= 1 &&
                                   [...document.querySelector(s).options].every((o) => /^[0-9]+$/.test(o.value)),
                               `select${field("inputchannel")}`, { timeout: scaled(10000) });
}

// The advisor's gains for the simulator's plant (gain 1, 100 Hz, no delay) and a 1 kHz target, in the mode
// given (the values of the mode select).
async function adviseOnFirstOrderPlant(page, mode) {
    await choose(page, `select${field("dutsource")}`, "1");
    await enter(page, `input${field("dutgain")}`, "1");
    await enter(page, `input${field("dutbw")}`, "100");
    await enter(page, `input${field("dutdelay")}`, "0");
    await choose(page, `select${field("mode")}`, mode);
    await enter(page, `input${field("targetbw")}`, "1000");
    return calculatedAdvice(page, field);
}

// Presses the tab's Calculate and returns the advised P and I (or Ti) once the advice has arrived; `field`
// names the tab's controls.
export async function calculatedAdvice(page, field) {
    const advisedP = `input${field("advp")}`;
    const before = await reported(page, advisedP);
    await page.locator(`${field("calculate")}:visible`).click();
    await page.waitForFunction(([s, was]) => {
        const shown = Number(document.querySelector(s)?.getAttribute("data-qolast"));
        return !Number.isNaN(shown) && shown !== was;
    }, [advisedP, before], { timeout: scaled(120000) });
    // Each entry before Calculate starts a calculation of its own, and a slow machine shows their advice one
    // after the other: the advice is the one that stays.
    const readouts = [advisedP, `input${field("advi")}`, `span${field("bw")}`];
    const shown = () => page.evaluate((selectors) => selectors.map((s) => [...document.querySelectorAll(s)]
        .find((e) => e.offsetParent !== null)?.getAttribute("data-qolast") ?? "").join(" "), readouts);
    let last = await shown();
    for (let steady = 0, waited = 0; steady < 3 && waited < scaled(60000); waited += 500) {
        await page.waitForTimeout(500);
        const now = await shown();
        steady = now === last ? steady + 1 : 0;
        last = now;
    }
    return { p: await reported(page, advisedP), i: await reported(page, `input${field("advi")}`) };
}

// The KX2's auxiliary loop as an independent model with its delays as they are: the input's and the
// output's second-order filters (damping 0.706) and delays, the PID's delay, and a first-order plant (bw 0:
// a pure gain) behind its own delay. The closed loop L/(1 + L) read round the whole ring.
function auxiliaryLoopGain({ p, i, d, dLimit, plantGain, plantBw, plantDelay }) {
    const lowPass2 = (f, corner) => {
        const x = f / corner;
        return [1 - x * x, 2 * 0.706 * x];  // the denominator (1 - x^2) + j 2 zeta x, numerator 1
    };
    const div = ([a, b], [c, e]) => { const n = c * c + e * e; return [(a * c + b * e) / n, (b * c - a * e) / n]; };
    const mul = ([a, b], [c, e]) => [a * c - b * e, a * e + b * c];
    const w = Math.max(1 / (2 * Math.PI * 1e6), dLimit);
    const delay = 1e-6 + 1.1e-6 + 4e-6 + plantDelay;
    return (f) => {
        const omega = 2 * Math.PI * f;
        const pid = [p + d * omega * omega * w / (1 + (omega * w) ** 2), -i / omega + d * omega / (1 + (omega * w) ** 2)];
        let loop = mul(pid, div([1, 0], lowPass2(f, 1e5)));
        loop = mul(loop, div([1, 0], lowPass2(f, 2e5)));
        loop = mul(loop, plantBw > 0 ? div([plantGain, 0], [1, f / plantBw]) : [plantGain, 0]);
        loop = mul(loop, [Math.cos(omega * delay), -Math.sin(omega * delay)]);
        const closed = div(loop, [1 + loop[0], loop[1]]);
        return Math.hypot(closed[0], closed[1]);
    };
}

// The -3 dB frequency of a closed-loop gain: the lowest where it falls to 10^-0.15 of its value at 1 mHz.
function minus3dB(gain) {
    const level = 10 ** -0.15 * gain(1e-3);
    let below = 1e-3;
    for (let above = below * 1.001; above < 1e9; above *= 1.001) {
        if (gain(above) < level) {
            for (let k = 0; k < 60; ++k) {
                const middle = Math.sqrt(below * above);
                if (gain(middle) < level) { above = middle; } else { below = middle; }
            }
            return below;
        }
        below = above;
    }
    return Infinity;
}

// The gains the advisor shows, as numbers.
async function advisedGains(page) {
    return {
        p: await reported(page, `input${field("advp")}`),
        i: await reported(page, `input${field("advi")}`),
        d: await reported(page, `input${field("advd")}`),
        dLimit: await reported(page, `input${field("advdlimit")}`),
    };
}

// Complex arithmetic on [re, im] pairs, for the loop models below.
const cx = {
    add: ([a, b], [c, d]) => [a + c, b + d],
    mul: ([a, b], [c, d]) => [a * c - b * d, a * d + b * c],
    div: ([a, b], [c, d]) => { const n = c * c + d * d; return [(a * c + b * d) / n, (b * c - a * d) / n]; },
    exp: ([a, b]) => [Math.exp(a) * Math.cos(b), Math.exp(a) * Math.sin(b)],
    abs: ([a, b]) => Math.hypot(a, b),
    arg: ([a, b]) => Math.atan2(b, a),
};

// A typed loop of the KX2's PID 0 from an auxiliary input to an auxiliary output, as an independent model
// with its delays as they are: L(s) of the PID (its D limited at 1 MHz), both second-order filters (damping
// 0.706), the plant (a gain, or a first-order low-pass of bandwidth bw) and the delays of the path.
function typedLoopModel({ p, i, d, gain, bw, delay }) {
    const w = 1 / (2 * Math.PI * 1e6);
    const total = 1e-6 + 1.1e-6 + 4e-6 + delay;
    const lowPass2 = (s, corner) => {
        const omega = 2 * Math.PI * corner;
        return cx.div([omega * omega, 0], cx.add(cx.mul(s, cx.add(s, [2 * 0.706 * omega, 0])), [omega * omega, 0]));
    };
    return (s) => {
        const pid = cx.add(cx.add([p, 0], cx.div([i, 0], s)), cx.div(cx.mul([d, 0], s), cx.add(cx.mul([w, 0], s), [1, 0])));
        const plant = bw > 0 ? cx.div([gain, 0], cx.add(cx.mul(s, [1 / (2 * Math.PI * bw), 0]), [1, 0])) : [gain, 0];
        const path = cx.mul(cx.mul(lowPass2(s, 1e5), lowPass2(s, 2e5)), cx.mul(plant, cx.exp(cx.mul(s, [-total, 0]))));
        return cx.mul(pid, path);
    };
}

// The advisor's verdict on such a loop by the model: the closed loop's poles right of the axis counted by the
// winding of 1 + L along the axis (the integrator passed on the right, every other open-loop pole stable),
// sampled finely in frequency and in the delay's phase wherever |L| >= 1/2; and the margin of the crossover
// whose margin is smallest in magnitude, which must reach 60 degrees.
function modelledVerdict(loop, delay) {
    const total = 1e-6 + 1.1e-6 + 4e-6 + delay;
    const radius = 1e-6;
    const onePlus = (s) => cx.add([1, 0], loop(s));
    let previous = onePlus([radius, 0]);
    let turned = 0;
    for (let k = 1; k <= 400; ++k) {
        const theta = Math.PI / 2 * k / 400;
        const next = onePlus([radius * Math.cos(theta), radius * Math.sin(theta)]);
        turned += cx.arg(cx.div(next, previous));
        previous = next;
    }
    let margin = Infinity;
    let omega = radius;
    let gainBefore = cx.abs(loop([0, omega]));
    while (omega < 1e10) {
        const loud = gainBefore >= 0.5;
        const step = Math.min(omega * 1e-3, loud ? 0.05 / total : Infinity);
        const next = omega + step;
        const value = loop([0, next]);
        const gain = cx.abs(value);
        if ((gain - 1) * (gainBefore - 1) < 0) {
            let [a, b] = [omega, next];
            for (let k = 0; k < 60; ++k) {
                const m = (a + b) / 2;
                if ((cx.abs(loop([0, m])) - 1) * (gainBefore - 1) > 0) { a = m; } else { b = m; }
            }
            let pm = cx.arg(loop([0, (a + b) / 2])) * 180 / Math.PI + 180;
            if (Math.abs(pm) > 180) { pm -= 360; }
            if (Math.abs(pm) < Math.abs(margin)) { margin = pm; }
        }
        const after = cx.add([1, 0], value);
        turned += cx.arg(cx.div(after, previous));
        previous = after;
        omega = next;
        gainBefore = gain;
    }
    turned -= cx.arg(previous);
    const unstablePoles = Math.round(-turned / Math.PI);
    return { unstablePoles, margin, stable: unstablePoles === 0 && margin >= 60 ? 1 : 0 };
}

// The numbers a response shows once it has stopped changing and differs from the last one.
// The advisor's verdict and phase margin as the page shows them.
async function shownResponse(page) {
    return {
        stable: await reported(page, `span${field("stable")}`),
        margin: await reported(page, `span${field("pm")}`),
    };
}

async function settledResponse(page, last) {
    const read = () => shownResponse(page);
    const deadline = Date.now() + scaled(60000);
    let seen = await read();
    let steady = 0;
    while (Date.now() < deadline) {
        await page.waitForTimeout(250);
        const now = await read();
        steady = now.margin === seen.margin && now.stable === seen.stable ? steady + 1 : 0;
        seen = now;
        if (steady >= 6 && seen.margin !== last?.margin) {
            return seen;
        }
    }
    assert.fail(`the response stays at ${JSON.stringify(seen)}`);
}

// The page's response a second after it showed the verdict and margin `want` gives (or after a minute
// without). A response that is only steady can still be one of the entries before the last: on a loaded
// machine the next calculation may take longer than the steadiness asked for.
async function responseReaching(page, want) {
    const read = () => shownResponse(page);
    const deadline = Date.now() + scaled(60000);
    let seen = await read();
    while (Date.now() < deadline && !(seen.stable === want.stable &&
                                      (Math.abs(seen.margin - want.margin) < 0.01 || seen.margin === want.margin))) {
        await page.waitForTimeout(250);
        seen = await read();
    }
    // And it stays.
    await page.waitForTimeout(1000);
    return read();
}

export const tests = [
    {
        name: "the advised PI loop steps as predicted; the auto-tune lowers the error and keeps its best gains",
        timeoutMs: 900000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openAuxiliaryLoop(page, servers);
                assert.equal(await control(servers.controlPort, `plant ${device} 0 0 k 1 bw 100`), "ok");

                // The advisor: the same plant, a 1 kHz PI loop.
                const advised = await adviseOnFirstOrderPlant(page, "3");
                const bandwidth = await reported(page, `span${field("bw")}`);
                assert.ok(Math.abs(bandwidth - 1000) < 200, `the advised loop's bandwidth is ${bandwidth} Hz`);
                assert.equal(await reported(page, `span${field("stable")}`), 1);

                // To the instrument, enabled, settled at the setpoint 0.
                await page.locator(`${field("todevice")}:visible`).click();
                await instrumentReaches(servers, pidNode("p"), advised.p);
                await instrumentReaches(servers, pidNode("i"), advised.i);
                await choose(page, `select${field("enable")}`, "1");
                await instrumentReaches(servers, pidNode("enable"), 1);
                await page.waitForTimeout(500);

                // The predicted step response, as the plot exports it.
                await choose(page, `select${field("shown")}`, "3");
                const plotId = `${await page.locator(`${field("")}.qo-figure`).first().getAttribute("id")}p0`;
                let predicted = [];
                for (let attempt = 0; attempt < 20 && predicted.length < 100; ++attempt) {
                    await page.waitForTimeout(500);
                    const [download] = await Promise.all([
                        page.waitForEvent("download"),
                        page.evaluate((id) => window.qo.download(id, "savedata"), plotId),
                    ]);
                    predicted = readFileSync(await download.path(), "utf8").trim().split(/\r?\n/)
                        .filter((line) => !line.startsWith("%") && line.includes(";"))
                        .map((line) => line.split(";").map(Number));
                }
                assert.ok(predicted.length > 100, `the export holds ${predicted.length} points`);

                // A setpoint step of 0.1 V as the instrument's PID records its input.
                await enter(page, `input${field("setpoint")}`, "0.1");
                let trace = [];
                for (let poll = 0; poll < 100 && trace.length < 3 + 4000; ++poll) {
                    await page.waitForTimeout(200);
                    trace = (await control(servers.controlPort, `pidtrace ${device} 0`)).slice(3).split(" ").map(Number);
                }
                const [step, from, to] = trace;
                assert.equal(to, 0.1);
                const measured = trace.slice(3).map((v, k) => [k * step, (v - from) / (to - from)]);
                const want = stepFigures(predicted);
                const got = stepFigures(measured);
                console.log(`step response: predicted rise ${want.rise} s, overshoot ${want.overshoot}; ` +
                            `measured rise ${got.rise} s, overshoot ${got.overshoot}, final ${got.final}`);
                assert.ok(Math.abs(got.final - 1) < 0.01, `the loop settles at ${got.final} of the step`);
                assert.ok(Math.abs(got.rise - want.rise) <= tolerance * want.rise,
                          `rise time ${got.rise} s against ${want.rise} s`);
                assert.ok(Math.abs(got.overshoot - want.overshoot) <= tolerance * Math.max(want.overshoot, 0.05),
                          `overshoot ${got.overshoot} against ${want.overshoot}`);

                // A hum on the plant and poor gains typed in; the error measured at the tuning's stream rate. The
                // hum has 9 periods in the 45 ms an evaluation records, so that the costs the simplex compares
                // do not hang on the hum's phase.
                assert.equal(await control(servers.controlPort,
                                           `plant ${device} 0 0 k 1 bw 100 hum 0.1 humfreq ${humFrequency}`), "ok");
                await enter(page, `input${field("setpoint")}`, "0");
                await enter(page, `input${field("p")}`, "1");
                await enter(page, `input${field("i")}`, "200");
                await instrumentReaches(servers, pidNode("p"), 1);
                await instrumentReaches(servers, pidNode("i"), 200);
                await simulatorSet(servers, pidNode("stream/rate"), 220000);
                await page.waitForTimeout(500);
                const poor = await errorVariance(servers, artifactDir, "before");

                const logStart = apiLogMark(servers);
                await choose(page, `select${field("tune")}`, "1");
                await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "1",
                                           `span${field("tuning")}`, { timeout: scaled(10000) });
                // The simplex walks at the pace of the instrument's stream: give it until a trial's gains would
                // suppress the hum twice as well as the start (|1 + C P| from 1.2 to 2.4), and that trial's margin
                // was checked: while it is, the instrument holds twice the trial's gains.
                const suppression = (p, i) => {
                    const x = humFrequency / 100;
                    const c = [p, -i / (2 * Math.PI * humFrequency)];
                    const plant = [1 / (1 + x ** 2), -x / (1 + x ** 2)];
                    return Math.hypot(1 + c[0] * plant[0] - c[1] * plant[1], c[0] * plant[1] + c[1] * plant[0]);
                };
                assert.ok(Math.abs(suppression(1, 200) - 1.215) < 0.01, suppression(1, 200));
                // On two cores beside busy loops 150 s brought the simplex to a factor 1.7 of the 2 asserted
                // below; the limit only catches a tuning that stopped.
                const deadline = Date.now() + scaled(360000);
                while (Date.now() < deadline &&
                       suppression(await simulatorValue(servers, pidNode("p")) / 2,
                                   await simulatorValue(servers, pidNode("i")) / 2) < 2.4) {
                    await page.waitForTimeout(300);
                }
                await choose(page, `select${field("tune")}`, "0");
                await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "0",
                                           `span${field("tuning")}`, { timeout: scaled(20000) });
                // The instrument keeps the best pair the run measured. The light goes out as the stop is set; the
                // run writes the kept P and then I once it has noticed the stop, each write after the previous
                // one's acknowledgement, which comes behind the streams' backlog.
                const tuned = await instrumentKeeps(servers);
                const better = await errorVariance(servers, artifactDir, "after");
                const afterwards = { p: await simulatorValue(servers, pidNode("p")), i: await simulatorValue(servers, pidNode("i")) };
                assert.deepEqual(afterwards, tuned, "the gains left the kept pair while the error was recorded");
                const evaluations = apiLogLinesSince(servers, logStart)
                    .filter((line) => line.includes(`'${pidNode("p")}'`) || line.startsWith(`set ${pidNode("p")} `)).length;
                console.log(`auto-tune: error variance ${poor} -> ${better}, factor ${poor / better}, ` +
                            `gains p ${tuned.p}, i ${tuned.i} after ${evaluations} writes of P`);
                // The simplex's pace follows the machine's load: a quiet machine gets past the mark above (a
                // quarter of the variance), a loaded one may run out of time on the way. Asserted: a clear drop.
                assert.ok(better * 2 < poor, `variance ${poor} before, ${better} after`);

                // The tuning traffic in the session's API command log: the stream rate, P and I per evaluation,
                // never D.
                const lines = apiLogLinesSince(servers, logStart);
                // In the session's style (MATLAB's by default): the path quoted, the value last.
                const written = (name) => lines.filter((line) => line.startsWith(`set ${pidNode(name)} `) ||
                                                                 line.includes(`'${pidNode(name)}'`));
                const value = (line) => Number(line.match(/(-?[0-9.]+(e[-+]?[0-9]+)?)\)?;?\s*$/)[1]);
                assert.ok(written("stream/rate").some((line) => value(line) === 220000),
                          written("stream/rate").join("\n"));
                assert.ok(written("p").length >= 3, `${written("p").length} writes of P`);
                assert.equal(written("i").length, written("p").length);
                assert.deepEqual(written("d"), []);
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "auto-tune on a delayed plant leaves a stable loop: the output within its limits, the error lower",
        timeoutMs: 600000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openAuxiliaryLoop(page, servers);
                // A plant of gain 2 and 50 Hz behind 0.2 ms with a hum. From P 0.81, I 254.5 the trials right
                // after a write once looked cheapest where the loop had begun to oscillate, and the run kept a
                // pair that swung the output from limit to limit.
                assert.equal(await control(servers.controlPort,
                                           `plant ${device} 0 0 k 2 bw 50 delay 0.0002 hum 0.1 humfreq ${humFrequency}`), "ok");
                await enter(page, `input${field("setpoint")}`, "0");
                await enter(page, `input${field("p")}`, "0.81");
                await enter(page, `input${field("i")}`, "254.5");
                await instrumentReaches(servers, pidNode("p"), 0.81);
                await instrumentReaches(servers, pidNode("i"), 254.5);
                await choose(page, `select${field("enable")}`, "1");
                await instrumentReaches(servers, pidNode("enable"), 1);
                await simulatorSet(servers, pidNode("stream/rate"), 220000);
                await page.waitForTimeout(1000);
                const start = await errorVariance(servers, artifactDir, "delayed-before");

                await choose(page, `select${field("tune")}`, "1");
                await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "1",
                                           `span${field("tuning")}`, { timeout: scaled(10000) });
                await page.waitForTimeout(60000);
                await choose(page, `select${field("tune")}`, "0");
                await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "0",
                                           `span${field("tuning")}`, { timeout: scaled(20000) });
                const kept = await instrumentKeeps(servers);

                // For 10 s after the run the output stays inside its limits of +-10 V.
                const outputs = [];
                const watchEnd = Date.now() + 10000;
                while (Date.now() < watchEnd) {
                    outputs.push(await simulatorValue(servers, pidNode("value")));
                    await page.waitForTimeout(50);
                }
                const tuned = await errorVariance(servers, artifactDir, "delayed-after");
                console.log(`auto-tune on the delayed plant: kept p ${kept.p}, i ${kept.i}; output ` +
                            `${Math.min(...outputs)} .. ${Math.max(...outputs)} V over ${outputs.length} reads; ` +
                            `error variance ${start} -> ${tuned}`);
                assert.ok(outputs.length > 20, `${outputs.length} reads of the output`);
                assert.ok(outputs.every((v) => Math.abs(v) < 9.9), `the output reached ${Math.min(...outputs)} .. ${Math.max(...outputs)} V`);
                assert.ok(tuned < start, `error variance ${start} before, ${tuned} after`);
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "P-only advice for a target beyond a P loop's reach is flagged, and the advised P holds the loop",
        timeoutMs: 240000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openAuxiliaryLoop(page, servers);
                assert.equal(await control(servers.controlPort, `plant ${device} 0 0 k 1 bw 100`), "ok");
                // The advisor once proposed P 1.5e14 here and called it stable with a phase margin of 94 degrees;
                // the largest stable P of its own model is about 762.
                const advised = await adviseOnFirstOrderPlant(page, "1");
                // The bandwidth shown is that of the loop with its delays, by an independent model of it (the
                // shown gains carry six digits). A starved page may show the gains a while before the bandwidth
                // that came with them: the check waits for the page to show the pair.
                const shownAdvice = async () => {
                    const gains = await advisedGains(page);
                    return {
                        gains,
                        bandwidth: await reported(page, `span${field("bw")}`),
                        modelled: minus3dB(auxiliaryLoopGain({ ...gains, plantGain: 1, plantBw: 100, plantDelay: 0 })),
                    };
                };
                const matches = ({ bandwidth, modelled }) => Math.abs(bandwidth / modelled - 1) < 1e-4;
                const waitStart = Date.now();
                let shown = await shownAdvice();
                while (!matches(shown) && Date.now() - waitStart < scaled(60000)) {
                    await page.waitForTimeout(500);
                    shown = await shownAdvice();
                }
                const verdict = {
                    p: advised.p,
                    bandwidth: shown.bandwidth,
                    stable: await reported(page, `span${field("stable")}`),
                    missed: await reported(page, `span${field("targetfail")}`),
                };
                console.log(`P-only advice: ${JSON.stringify(verdict)}, the pair shown after ${Date.now() - waitStart} ms`);
                assert.ok(matches(shown), `the page shows ${shown.bandwidth} Hz, the loop with its delays has ` +
                                          `${shown.modelled} Hz (gains ${JSON.stringify(shown.gains)})`);
                assert.equal(shown.gains.p, advised.p, "the advised P changed after the advice");
                assert.ok(Number.isFinite(verdict.p) && verdict.p > 0, `P ${verdict.p}`);
                assert.ok(verdict.missed === 1 || (verdict.stable === 1 && verdict.p < 762),
                          `a target called met with ${JSON.stringify(verdict)}`);

                // The advised P on the simulated loop: a setpoint step of 0.1 V settles to P / (1 + P) of it,
                // the output never at a limit. The input's noise of 0.1 mV RMS reaches the output P times.
                await page.locator(`${field("todevice")}:visible`).click();
                await instrumentReaches(servers, pidNode("p"), advised.p);
                await enter(page, `input${field("i")}`, "0");
                await instrumentReaches(servers, pidNode("i"), 0);
                await choose(page, `select${field("enable")}`, "1");
                await instrumentReaches(servers, pidNode("enable"), 1);
                await enter(page, `input${field("setpoint")}`, "0.1");
                await instrumentReaches(servers, pidNode("setpoint"), 0.1);
                const settled = 0.1 * advised.p / (1 + advised.p);
                const outputs = [];
                for (let read = 0; read < 40; ++read) {
                    outputs.push(await simulatorValue(servers, pidNode("value")));
                    await page.waitForTimeout(50);
                }
                const last = outputs.slice(20);
                assert.ok(outputs.every((v) => Math.abs(v) < 9.9), `the output reached ${Math.min(...outputs)} .. ${Math.max(...outputs)} V`);
                const mean = last.reduce((sum, v) => sum + v, 0) / last.length;
                const noise = 1e-4 * advised.p;
                assert.ok(Math.abs(mean - settled) < 2 * noise && last.every((v) => Math.abs(v - settled) < 6 * noise),
                          `the output ${Math.min(...last)} .. ${Math.max(...last)} V (mean ${mean}), not settled at ${settled} V`);
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "a typed loop that the delay makes unstable is called unstable",
        timeoutMs: 180000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openAuxiliaryLoop(page, servers);
                // Before any advice the advisor's rate is the KX2's fastest.
                assert.equal(await reported(page, `input${field("advrate")}`), 426000);
                // The plant "Gain" behind 99.37 µs; the D term keeps |L| above 1 to where the loop's 105 µs of delay
                // have turned its phase past -180 degrees. The advisor once called it stable with 87.5 degrees.
                // The response to the advisor's starting values, which a busy server may still show after the
                // entries.
                const initial = await settledResponse(page);
                await choose(page, `select${field("dutsource")}`, "0");
                await enter(page, `input${field("dutgain")}`, "0.3907");
                await enter(page, `input${field("dutdelay")}`, "9.937e-5");
                await enter(page, `input${field("advp")}`, "0.1024");
                await enter(page, `input${field("advi")}`, "1984.87");
                await enter(page, `input${field("advd")}`, "7.991e-6");
                const verdict = { ...await settledResponse(page, initial), at: await reported(page, `span${field("pmfreq")}`) };
                console.log(`the typed loop: ${JSON.stringify(verdict)}`);
                assert.equal(verdict.stable, 0);
                assert.ok(verdict.margin < 0, `a margin of ${verdict.margin} degrees at ${verdict.at} rad/s`);
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "Calculate on JXR and RQ with a PID gives advice",
        timeoutMs: 300000,
        async run({ page, artifactDir }) {
            for (const instrument of ["JXRLI:PID", "RQIA:PID"]) {
                const servers = await startServers(artifactDir, instrument);
                try {
                    await openPidTab(page, servers, 1);
                    await choose(page, `select${field("dutsource")}`, "1");
                    await enter(page, `input${field("dutbw")}`, "100");
                    await enter(page, `input${field("targetbw")}`, "1000");
                    // The advisor starts from P 1 and I 10: the advice replaces them, or the page says why not.
                    await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "1",
                                               `input${field("advp")}`, { timeout: scaled(20000) });
                    await page.locator(`${field("calculate")}:visible`).click();
                    await page.waitForFunction(([p, e]) => Number(document.querySelector(p)?.getAttribute("data-qolast")) !== 1 ||
                                                           document.querySelector(e)?.textContent,
                                               [`input${field("advp")}`, `span${field("error")}`], { timeout: scaled(120000) });
                    await page.waitForTimeout(1000);
                    const advised = await advisedGains(page);
                    const message = await page.evaluate((s) => document.querySelector(s)?.textContent, `span${field("error")}`);
                    console.log(`${instrument}: advice ${JSON.stringify(advised)}, message "${message}"`);
                    assert.equal(message, "");
                    assert.ok(advised.p > 0 && advised.p !== 1 && advised.i > 0 && advised.i !== 10, JSON.stringify(advised));
                    assert.equal(await reported(page, `span${field("stable")}`), 1);
                    await advisorReadoutsShowUnits(page, field, { bw: "bw", pmfreqUnit: "rad/s" });
                    // Every PID node the tab shows is one the instrument has.
                    const shownNodes = await page.evaluate((prefix) => [...new Set([...document.querySelectorAll("[data-qopath]")]
                        .map((e) => e.getAttribute("data-qopath")).filter((p) => p.startsWith(prefix)))], `/${device}/pids/0/`);
                    assert.ok(shownNodes.length >= 10, shownNodes.join(" "));
                    const answers = await Promise.all(shownNodes.map((node) => control(servers.controlPort, `value ${node}`)));
                    assert.deepEqual(shownNodes.filter((node, k) => /no node/.test(answers[k])), []);
                } finally {
                    await servers.stop();
                }
            }
        },
    },
    {
        name: "the plant's damping, center and Q, automatic calculation and the closed loop reach the advisor",
        timeoutMs: 120000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openPidTab(page, servers);
                const readouts = ["bw", "pm", "pmfreq"].map((name) => `span${field(name)}`);
                const verdict = () => page.evaluate((spans) => spans.map((s) => document.querySelector(s)?.getAttribute("data-qolast")), readouts);
                // The advisor's automatic response to a change: one of its readouts moves.
                const responseMoves = (was) => page.waitForFunction(([spans, w]) => spans.some((s, k) =>
                    document.querySelector(s)?.getAttribute("data-qolast") !== w[k]), [readouts, was], { timeout: scaled(20000) });
                let shownSource = "0";
                for (const [source, name, value] of [["2", "dutdamping", "0.3"], ["6", "dutfcenter", "50000"], ["6", "dutq", "2"]]) {
                    if (source !== shownSource) {
                        const was = await verdict();
                        await choose(page, `select${field("dutsource")}`, source);
                        await responseMoves(was);
                        shownSource = source;
                    }
                    const before = await verdict();
                    await enter(page, `input${field(name)}`, value);
                    await page.waitForFunction(([s, v]) => document.querySelector(s)?.getAttribute("data-qolast") === v,
                                               [`input${field(name)}`, value], { timeout: scaled(20000) });
                    await responseMoves(before);
                }
                // Without automatic calculation a plant change waits until it is switched on again.
                await choose(page, `select${field("auto")}`, "0");
                await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "0",
                                           `select${field("auto")}`, { timeout: scaled(20000) });
                const held = await verdict();
                await enter(page, `input${field("dutq")}`, "5");
                await page.waitForTimeout(2000);
                assert.deepEqual(await verdict(), held);
                await choose(page, `select${field("auto")}`, "1");
                await responseMoves(held);
                // The bode plot may show the open loop: the advisor takes the choice.
                await choose(page, `select${field("closedloop")}`, "0");
                await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "0",
                                           `select${field("closedloop")}`, { timeout: scaled(20000) });
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "an advisor that cannot read the instrument says why on the page",
        timeoutMs: 180000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir, "RQIA:PID");
            try {
                await openPidTab(page, servers, 1);
                // The PID reads a demodulator the RQ does not have.
                await simulatorSet(servers, pidNode("inputchannel"), 7);
                // The advisor's P shows its start, 1, and keeps it.
                await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "1",
                                           `input${field("advp")}`, { timeout: scaled(20000) });
                await page.locator(`${field("calculate")}:visible`).click();
                const message = await page.waitForFunction((s) => document.querySelector(s)?.textContent || null,
                                                            `span${field("error")}`, { timeout: scaled(30000) });
                const text = await message.jsonValue();
                console.log(`the advisor says: ${text}`);
                assert.match(text, /Could not access device in PID advisor: \/dev1001\/demods\/7\//);
                assert.equal(await reported(page, `input${field("advp")}`), 1);
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "thirty random typed loops get the verdicts of an exact-delay model",
        timeoutMs: 600000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openAuxiliaryLoop(page, servers);
                // A fixed sequence (mulberry32), log-uniform over the ranges a user types.
                let seed = 115;
                const random = () => {
                    seed = (seed + 0x6d2b79f5) | 0;
                    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
                    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
                    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
                };
                const logUniform = (low, high) => Number((low * (high / low) ** random()).toPrecision(6));
                const verdicts = [];
                for (let k = 0; k < 30; ++k) {
                    const loop = {
                        gain: logUniform(0.05, 5), bw: k % 2 === 0 ? 0 : logUniform(100, 1e5),
                        delay: logUniform(1e-6, 3e-4), p: logUniform(1e-3, 3), i: logUniform(1, 1e5),
                        d: k % 3 === 0 ? 0 : logUniform(1e-9, 3e-5),
                    };
                    await choose(page, `select${field("dutsource")}`, loop.bw > 0 ? "1" : "0");
                    if (loop.bw > 0) {
                        await enter(page, `input${field("dutbw")}`, String(loop.bw));
                    }
                    await enter(page, `input${field("dutgain")}`, String(loop.gain));
                    await enter(page, `input${field("dutdelay")}`, String(loop.delay));
                    await enter(page, `input${field("advp")}`, String(loop.p));
                    await enter(page, `input${field("advi")}`, String(loop.i));
                    await enter(page, `input${field("advd")}`, String(loop.d));
                    const want = modelledVerdict(typedLoopModel(loop), loop.delay);
                    const shown = await responseReaching(page, want);
                    verdicts.push(shown.stable);
                    // What the page holds of each entry, to tell a lost entry from a wrong verdict.
                    const held = await page.evaluate((names) => Object.fromEntries(names.map((name) => [name,
                        document.querySelector(`input[id$="pid0${name}"]`)?.getAttribute("data-qolast")])),
                    ["dutbw", "dutgain", "dutdelay", "advp", "advi", "advd"]);
                    const label = `loop ${k} ${JSON.stringify(loop)}: the page ${JSON.stringify(shown)} with fields ` +
                                  `${JSON.stringify(held)}, the model ${JSON.stringify(want)}`;
                    console.log(label);
                    assert.equal(shown.stable, want.stable, label);
                    assert.ok(Math.abs(shown.margin - want.margin) < 0.01 || shown.margin === want.margin, label);
                }
                // Both verdicts among them, or the sequence shows nothing.
                assert.ok(verdicts.includes(0) && verdicts.includes(1), verdicts.join(" "));
            } finally {
                await servers.stop();
            }
        },
    },
];
