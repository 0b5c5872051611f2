// The PLL tab as a user on a KX2 with the option PLL meets it: the loop's gains shown as P and time
// constants, a typed integral time constant reaching the instrument as its I, and the PID advisor's advice
// sent to the loop, which then follows a moved resonance.
import assert from "node:assert/strict";
import path from "node:path";

import { ServerPair, scaled, showTab } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";
import { choose, enter } from "./devicestate.test.mjs";
import { addTabFromSideBar } from "./numerical.test.mjs";
import { calculatedAdvice, instrumentReaches, reported } from "./pidtab.test.mjs";
import { advisorReadoutsShowUnits, simulatorValue } from "./plltab.test.mjs";
import { control, readControlPort } from "./sessiondialog.test.mjs";

const pllNode = (name) => `/${device}/plls/0/${name}`;
const field = (suffix) => `[id$="pll0${suffix}"]`;

async function startServers(artifactDir) {
    const servers = new ServerPair();
    const controlFile = path.join(artifactDir, `pllkx2-control-port-${process.pid}`);
    await servers.start({ simulatorArgs: ["--device", `KX2LI:PLL@${device}`, "--control-port", "0",
                                          "--control-port-file", controlFile],
                          webServerArgs: ["--discovery", "0"] });
    servers.controlPort = await readControlPort(controlFile);
    return servers;
}

export const tests = [
    {
        name: "a typed Ti reaches the KX2's loop as its I; the advisor's gains reach it through To device and lock it to a moved resonance",
        timeoutMs: 240000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openDevicePage(page, servers);
                // The KX2 with the option gets this tab, not the other families' PLL tab.
                assert.equal(await page.locator('#sidebar [data-qopath="tab-pll.html"]').count(), 0);
                await addTabFromSideBar(page, "tab-pllkx2.html", page.locator("li.tabselect"),
                                        page.locator("li.tabselect", { hasText: "PLL" }));
                await showTab(page, "PLL");

                // The time-constant form needs P and I on both sides: the loop's gains go to the advisor first.
                const p = await simulatorValue(servers, pllNode("p"));
                const i = await simulatorValue(servers, pllNode("i"));
                assert.ok(p !== 0 && i !== 0, `the loop starts with P ${p}, I ${i}`);
                assert.equal(await reported(page, `input${field("i")}`), i);
                await page.locator(`${field("toadvisor")}:visible`).click();
                await page.waitForFunction((s) => document.querySelector(s)?.disabled === false,
                                           `select${field("tcmode")}`, { timeout: scaled(10000) });
                await choose(page, `select${field("tcmode")}`, "1");
                await page.waitForFunction(([s, want]) => Math.abs(Number(document.querySelector(s)?.getAttribute("data-qolast")) - want) <= 1e-6 * Math.abs(want),
                                           [`input${field("i")}`, p / i], { timeout: scaled(10000) });
                // In that form Ti is a time: the field shows it in seconds.
                await page.waitForFunction((s) => /\u2009[pnu\u00b5\u03bcmk]?s$/.test(document.querySelector(s)?.value ?? ""),
                                           `input${field("i")}`, { timeout: scaled(10000) });

                // Ti = P / I: a Ti of 0.5 s is I = P / 0.5.
                await enter(page, `input${field("i")}`, "0.5");
                await instrumentReaches(servers, pllNode("i"), p / 0.5);
                assert.equal(await simulatorValue(servers, pllNode("p")), p);

                // The advisor's advice for a 1 kHz loop, in the same form, then to the instrument.
                await enter(page, `input${field("targetbw")}`, "1000");
                const advice = await calculatedAdvice(page, field);
                const advised = { p: advice.p, ti: advice.i };
                assert.ok(advised.p !== 0 && advised.ti !== 0, `advised P ${advised.p}, Ti ${advised.ti}`);
                // Two bandwidths, each under its own name: the loop's demodulator filter, which the advice set for
                // the target (5 kHz, read by a user once as the loop's), and the advised loop's, near the target.
                const heading = (selector) => page.locator(`tr:has(${selector})`).locator("th").textContent();
                assert.equal(await heading(`input${field("bw")}`), "Demod bandwidth");
                assert.equal(await heading(`span${field("advbw")}`), "PLL bandwidth");
                const filter = 1 / (2 * Math.PI * await simulatorValue(servers, pllNode("timeconstant")));
                assert.equal(await simulatorValue(servers, pllNode("order")), 1);
                const demodBandwidth = await reported(page, `input${field("bw")}`);
                assert.ok(Math.abs(demodBandwidth - filter) <= 1e-5 * filter, `${demodBandwidth} Hz, not ${filter} Hz`);
                const loopBandwidth = await reported(page, `span${field("advbw")}`);
                assert.ok(Math.abs(loopBandwidth - 1000) < 100, `the advised loop's bandwidth is ${loopBandwidth} Hz`);
                // The advisor's readouts carry their units and prefixes; the margin's frequency is angular.
                await advisorReadoutsShowUnits(page, field, { bw: "advbw", pmfreqUnit: "rad/s" });
                // A stable loop is good news: its lamp lights green, not the red of a missed target.
                const stableLamp = `span${field("stable")}`;
                assert.equal(await reported(page, stableLamp), 1);
                assert.equal(await page.locator(stableLamp).evaluate((e) => getComputedStyle(e).backgroundColor),
                             "rgb(27, 127, 59)");
                await page.locator(`${field("todevice")}:visible`).click();
                await instrumentReaches(servers, pllNode("p"), advised.p);
                await instrumentReaches(servers, pllNode("i"), advised.p / advised.ti);
                assert.equal(await simulatorValue(servers, pllNode("autopid")), 0);

                // The advice locks the loop: enabled around 100 kHz, its oscillator follows the resonance moved
                // by +20 Hz to within 1 Hz and stays there.
                await enter(page, `input${field("center")}`, "100000");
                await instrumentReaches(servers, pllNode("freqcenter"), 100000);
                await choose(page, `select${field("enable")}`, "1");
                await instrumentReaches(servers, pllNode("enable"), 1);
                assert.equal(await control(servers.controlPort, `node /${device}/sim/resonator/frequency 100020`), "ok");
                const oscillator = `/${device}/oscs/0/freq`;
                const deadline = Date.now() + scaled(20000);
                let locked = 0;
                let frequency = NaN;
                while (Date.now() < deadline && locked < 20) {
                    frequency = await simulatorValue(servers, oscillator);
                    locked = Math.abs(frequency - 100020) < 1 ? locked + 1 : 0;
                    await page.waitForTimeout(50);
                }
                console.log(`KX2 PLL with P ${advised.p}, Ti ${advised.ti}: oscillator at ${frequency} Hz`);
                assert.equal(locked, 20, `the oscillator is at ${frequency} Hz, not within 1 Hz of 100020 Hz`);
            } finally {
                await servers.stop();
            }
        },
    },
];
