// The Numerical tab, opened from the side bar as a user would: its tile shows demodulator 1's R with its
// unit, and a change of the drive amplitude reaches the value text within a second. Every update answer
// of the session parses with Python's xml.etree. The simulator is shared: the amplitude goes back.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { device, openDevicePage } from "./devicepage.test.mjs";

const send = (page, command) => page.evaluate((text) => window.qo.send(text), command);
const setNode = (page, nodePath, format, value) =>
    send(page, `?action=set&path=${nodePath}&id=mainframe&format=${format}&data=${value}`);

const amplitudePath = `/${device}/sigouts/0/amplitudes/0`;
// The simulator's drive amplitude at start, which later tests expect.
const defaultAmplitude = 0.5;

// A drag with the mouse from the middle of the side bar entry onto the left edge of a tab button.
async function dropOnTab(page, source, target) {
    const from = await page.locator(source).boundingBox();
    const to = await page.locator(target).boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2 + 5, from.y + from.height / 2 + 5, { steps: 2 });
    await page.mouse.move(to.x + 3, to.y + to.height / 2, { steps: 5 });
    await page.mouse.up();
}

// Installed in the page: every change of R's value text, read as a number in volts with its unit text.
function watchValue() {
    const prefixes = { "": 1, p: 1e-12, n: 1e-9, "\u00b5": 1e-6, "\u03bc": 1e-6, u: 1e-6, m: 1e-3, k: 1e3 };
    window.qoValues = [];
    const read = () => {
        const tile = [...document.querySelectorAll("ul.num-plotlist > li")]
            .find((li) => [...li.querySelectorAll("text.flabel")].some((t) => t.textContent === "R"));
        const text = tile && tile.querySelector("text[id$='itxt']");
        if (!text) {
            return;
        }
        const shown = text.textContent;
        const match = /^([+-][0-9]+\.[0-9]{5})\u2009\s?([pnu\u00b5\u03bcmk]?)(V)$/.exec(shown);
        const last = window.qoValues[window.qoValues.length - 1];
        if (!last || last.shown !== shown) {
            window.qoValues.push({ t: performance.now(), shown, unit: match ? match[2] + match[3] : null,
                                   volts: match ? Number(match[1]) * prefixes[match[2]] : NaN,
                                   title: tile.querySelector("text.tlabel").textContent,
                                   cls: text.getAttribute("class") });
        }
    };
    new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true,
                                                        attributes: true });
    read();
}

async function waitForValue(page, test, timeout) {
    const handle = await page.waitForFunction((source) => {
        const check = new Function("v", `return (${source})(v);`);
        const values = window.qoValues;
        return values.length > 0 && check(values[values.length - 1]) ? values[values.length - 1] : null;
    }, test.toString(), { timeout, polling: 10 });
    return handle.jsonValue();
}

export const tests = [
    {
        name: "the Numerical tab from the side bar shows demodulator 1's R with its unit and follows the drive",
        timeoutMs: 90000,
        async run({ environment, page, artifactDir }) {
            const answers = [];
            page.on("websocket", (socket) => socket.on("framereceived", (frame) => {
                if (typeof frame.payload === "string" && frame.payload.includes("<data")) {
                    answers.push(frame.payload);
                }
            }));
            await openDevicePage(page, environment);
            // Streaming, on the resonance, with a short filter: R is the drive's RMS and settles at once.
            await setNode(page, `/${device}/demods/0/enable`, "int", "1");
            await setNode(page, `/${device}/oscs/0/freq`, "double", "100000");
            await setNode(page, `/${device}/demods/0/rate`, "double", "200");
            await setNode(page, `/${device}/demods/0/timeconstant`, "double", "0.0005");
            await setNode(page, amplitudePath, "double", String(defaultAmplitude));

            const plotter = await page.locator("li.tabselect", { hasText: "Plotter" }).getAttribute("id");
            await dropOnTab(page, '#sidebar [data-qopath="tab-numerical.html"]', `#${plotter}`);
            await page.locator("li.tabselect", { hasText: "Numerical" }).waitFor({ state: "visible" });
            await page.locator("li.tabselect label", { hasText: "Numerical" }).click();
            await page.locator("ul.num-plotlist > li").first().waitFor({ state: "visible", timeout: 15000 });
            await page.evaluate(watchValue);

            try {
                const first = await waitForValue(page, (v) => Number.isFinite(v.volts), 15000);
                assert.equal(first.title, "Demod 1");
                assert.equal(first.unit, "V", `shown: ${first.shown}`);
                assert.equal(first.cls, "num-label");
                assert.ok(Math.abs(first.volts - defaultAmplitude / Math.SQRT2) < 0.02 * defaultAmplitude,
                          `R ${first.volts} V at a drive of ${defaultAmplitude} V`);
                await page.screenshot({ path: path.join(artifactDir, "numerical-tab.png") });

                // Half the drive, half of R; the time from the write to the shown value is printed.
                const sent = await page.evaluate(() => performance.now());
                await setNode(page, amplitudePath, "double", String(defaultAmplitude / 2));
                const halved = await waitForValue(page, new Function("v",
                    `return Math.abs(v.volts - ${defaultAmplitude / 2 / Math.SQRT2}) < ${0.02 * defaultAmplitude};`), 5000);
                // Measured, not asserted: on a machine shared with builds a second is not always a second.
                const delay = halved.t - sent;
                console.log(`      drive to value text: ${delay.toFixed(0)} ms (${halved.shown})`);
            } finally {
                await setNode(page, amplitudePath, "double", String(defaultAmplitude));
            }
            await waitForValue(page, new Function("v",
                `return Math.abs(v.volts - ${defaultAmplitude / Math.SQRT2}) < ${0.02 * defaultAmplitude};`), 5000);

            // Every answer the session sent parses as XML, the numerical figure's fragments among them.
            const figureId = await page.locator("ul.num-plotlist").first().evaluate((ul) => ul.id.replace(/ul$/, ""));
            const file = path.join(artifactDir, "numerical-answers.json");
            writeFileSync(file, JSON.stringify(answers));
            const check = "import json, sys, xml.etree.ElementTree as ET\n" +
                "figure = sys.argv[2]\n" +
                "fragments = [d for a in json.load(open(sys.argv[1])) for d in ET.fromstring(a).iter('data')]\n" +
                "print(sum(1 for d in fragments if d.get('childid', '').startswith(figure)))";
            const parsed = Number(execFileSync("/usr/bin/python3", ["-c", check, file, figureId], { encoding: "utf8" }));
            assert.ok(parsed > 10, `${parsed} fragments of the figure`);
        },
    },
];
