// The figures as a physicist sees them. Each family's factory layout at its defaults (a new simulator,
// nothing changed): every tab is shown in turn, and every wave drawn in it is painted and lies inside its
// plot. A phase of the simulated resonator reads in degrees in a Numerical tile, on the Plotter's axis and
// in the Plotter's export. A saved figure, rendered by Chromium, shows the trace on the theme's background.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";

import { ServerPair, layoutLimitMs, scaled, showTab } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";

const send = (page, command) => page.evaluate((text) => window.qo.send(text), command);
const setNode = (page, nodePath, format, value) =>
    send(page, `?action=set&path=${nodePath}&id=mainframe&format=${format}&data=${value}`);

// One instrument of each family, as the simulator serves them.
const families = [["KX2LI", "dev1001"], ["JXRAWG", "dev2001"], ["RQIA", "dev3001"]];

// The simulator's resonator (f0 100 kHz, Q 20) driven at 97 kHz: the input leads the drive by
// atan(-Q (f/f0 - f0/f)).
const drive = 97000;
const resonance = 100000;
const quality = 20;
const expectedPhase = Math.atan(-quality * (drive / resonance - resonance / drive)) * 180 / Math.PI;

export async function startSession(page, url, serial) {
    const response = await page.goto(url);
    assert.equal(response.status(), 200);
    await page.waitForFunction(() => document.getElementById("qoDataServer")?.getAttribute("data-value") === "reached");
    await page.evaluate((id) => {
        window.qo.send(`?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=${id}`);
        window.qo.send("?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB");
        window.qo.send("?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2");
    }, serial);
    // The layout's tabs come one per update; every factory layout has a Plotter. A tab chosen while the
    // layout still loads may be undone when the load ends: as a user, wait until it says no more "Loading...".
    await page.waitForFunction(() => [...document.querySelectorAll("li.tabselect label")]
        .some((label) => label.textContent.trim() === "Plotter") && !document.body.innerText.includes("Loading..."),
                               null, { timeout: scaled(layoutLimitMs) });
}

// The waves of the plots in view that hold a drawing, each with its paint and whether it lies inside the
// plot area of its plot (one pixel of rounding and the band's edge allowed).
function shownWaves() {
    const visible = (element) => {
        const box = element.getBoundingClientRect();
        return box.width > 0 && box.height > 0 && element.closest("[hidden]") === null &&
               getComputedStyle(element).visibility !== "hidden";
    };
    const drawn = (wave) => /[0-9]/.test(wave.getAttribute("d") || wave.getAttribute("points") || "");
    const result = [];
    for (const svg of document.querySelectorAll("svg.qo-plot")) {
        const border = svg.querySelector("rect.svg-border");
        if (!border || !visible(svg)) {
            continue;
        }
        const area = border.getBoundingClientRect();
        for (const wave of svg.querySelectorAll(".wave")) {
            if (!drawn(wave)) {
                continue;
            }
            const style = getComputedStyle(wave);
            const box = wave.getBoundingClientRect();
            result.push({
                plot: svg.parentElement.id, tag: wave.tagName, fill: style.fill, stroke: style.stroke,
                inside: box.left >= area.left - 2 && box.right <= area.right + 2 &&
                        box.top >= area.top - 2 && box.bottom <= area.bottom + 2,
                box: [box.left, box.top, box.right, box.bottom].map(Math.round),
                area: [area.left, area.top, area.right, area.bottom].map(Math.round),
            });
        }
    }
    return result;
}

// The shortcuts panel and the legend of each plot in view, with the plot area: the panel must lie beside
// the plot area and the legend inside it, so that neither hides data beyond its own rows.
function plotFurniture() {
    const box = (element) => {
        const r = element.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const result = [];
    for (const svg of document.querySelectorAll("svg.qo-plot")) {
        const border = svg.querySelector("rect.svg-border");
        if (!border || svg.getBoundingClientRect().width === 0) {
            continue;
        }
        const panel = svg.querySelector("g.plothotkeys.active rect.bg");
        const legend = svg.querySelector("rect.legendrect");
        result.push({
            plot: svg.parentElement.id, area: box(border), svg: box(svg),
            panel: panel ? box(panel) : null, legend: legend ? box(legend) : null,
        });
    }
    return result;
}

const overlaps = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
const inside = (a, b) => a.left >= b.left - 1 && a.right <= b.right + 1 && a.top >= b.top - 1 && a.bottom <= b.bottom + 1;


// A plot's last drawn point read back through its y axis: the labels at their grid lines, the title's
// unit prefix and an offset beside the title, as a reader of the plot would.
function readLastPoint(plotId, unit) {
    const prefixes = { "": 1, p: 1e-12, n: 1e-9, u: 1e-6, "\u00b5": 1e-6, "\u03bc": 1e-6, m: 1e-3, k: 1e3 };
    const number = (text) => Number(text.replace("\u2212", "-"));
    const labels = [...document.querySelectorAll(`[id="${plotId}va0labely"] > text`)]
        .map((t) => ({ v: number(t.textContent.trim()), y: Number(t.getAttribute("y")) - 4 }))
        .filter((l) => Number.isFinite(l.v));
    const titles = [...document.querySelectorAll(`[id="${plotId}va0mainlabelyg"] text`)].map((t) => t.textContent);
    const scale = titles.map((t) => new RegExp(`\\(([pnu\u00b5\u03bcmk]?)${unit}\\)`).exec(t)).find(Boolean);
    const offset = titles.map((t) => new RegExp(`^\\s*([+\u2212-])\\s*([0-9.]+)\\s*([pnu\u00b5\u03bcmk]?)${unit}\\s*$`).exec(t))
        .find(Boolean);
    const wave = document.querySelector(`[id="${plotId}"] g[id^="${plotId}w"] path.wave`);
    if (!wave || labels.length < 2 || !scale) {
        return null;
    }
    const base = offset ? (offset[1] === "+" ? 1 : -1) * Number(offset[2]) * prefixes[offset[3]] : 0;
    labels.forEach((l) => { l.v = base + l.v * prefixes[scale[1]]; });
    const numbers = (wave.getAttribute("d").match(/-?[0-9.]+/g) || []).map(Number);
    if (numbers.length < 2) {
        return null;
    }
    const lastY = numbers[numbers.length - 1];
    const n = labels.length;
    const my = labels.reduce((s, l) => s + l.y, 0) / n;
    const mv = labels.reduce((s, l) => s + l.v, 0) / n;
    const b = labels.reduce((s, l) => s + (l.y - my) * (l.v - mv), 0) / labels.reduce((s, l) => s + (l.y - my) ** 2, 0);
    return { value: mv + b * (lastY - my), resolution: Math.abs(b), titles };
}

async function download(page, plotId, action) {
    const [file] = await Promise.all([
        page.waitForEvent("download"),
        page.evaluate(([id, what]) => window.qo.download(id, what), [plotId, action]),
    ]);
    return file;
}

export const tests = [
    {
        name: "at each family's factory defaults every shown wave is painted and lies inside its plot",
        timeoutMs: 240000,
        async run({ environment, artifactDir }) {
            const servers = await new ServerPair().start({
                simulatorArgs: families.flatMap(([type, serial]) => ["--device", `${type}@${serial}`]),
            });
            // Waves drawn in each family's Plotter tab: every family starts with a signal shown there.
            const drawnPerFamily = {};
            try {
                for (const [type, serial] of families) {
                    const page = await environment.newPage({ viewport: { width: 1920, height: 1080 } });
                    try {
                        await startSession(page, servers.url("/"), serial);
                        const labels = (await page.locator("li.tabselect label").allTextContents()).map((t) => t.trim());
                        let plotterWaves = 0;
                        for (const label of labels) {
                            await showTab(page, label);
                            // The Plotter streams from the start (other rows' plots may show beside any tab,
                            // and the Sweeper draws nothing before a sweep runs).
                            if (label === "Plotter") {
                                // The first drawing of a stream (a plot without signals draws none), then
                                // a second for the axes to fit it. A loaded simulator of three instruments
                                // answers seconds late, and the session's turns wait for it.
                                await page.waitForFunction(
                                    new Function(`return (${shownWaves.toString()})().length > 0;`), null,
                                    { timeout: scaled(60000) }).catch(() => {});
                                await page.waitForTimeout(1000);
                            }
                            const shown = await page.evaluate(shownWaves);
                            await page.screenshot({ path: path.join(artifactDir, `factory-${type}-${label}.png`) });
                            for (const wave of shown) {
                                assert.ok(wave.fill !== "none" || wave.stroke !== "none",
                                          `${type} ${label}: a ${wave.tag} of ${wave.plot} is not painted`);
                                assert.ok(wave.inside, `${type} ${label}: a ${wave.tag} of ${wave.plot} at ` +
                                          `${wave.box} leaves its plot ${wave.area}`);
                            }
                            if (label === "Plotter") {
                                plotterWaves = shown.length;
                            }
                            for (const plot of await page.evaluate(plotFurniture)) {
                                const where = `${type} ${label}: ${JSON.stringify(plot)}`;
                                if (plot.panel) {
                                    assert.ok(!overlaps(plot.panel, plot.area), `the shortcuts panel hides data: ${where}`);
                                    assert.ok(inside(plot.panel, plot.svg), `the shortcuts panel leaves its plot: ${where}`);
                                }
                                if (plot.legend) {
                                    assert.ok(inside(plot.legend, plot.area), `the legend leaves the plot area: ${where}`);
                                }
                            }
                        }
                        drawnPerFamily[type] = plotterWaves;
                    } finally {
                        await page.close();
                    }
                }
                assert.ok(families.every(([type]) => drawnPerFamily[type] > 0),
                          `every family's Plotter draws: ${JSON.stringify(drawnPerFamily)}`);
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "a phase of the resonator at 97 kHz reads in degrees in a tile, on the Plotter's axis and in its export",
        timeoutMs: 120000,
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            const theta = `/${device}/demods/0/sample.theta`;
            try {
                await setNode(page, `/${device}/demods/0/enable`, "int", "1");
                await setNode(page, `/${device}/oscs/0/freq`, "double", String(drive));
                await setNode(page, `/${device}/demods/0/rate`, "double", "200");
                await setNode(page, `/${device}/demods/0/timeconstant`, "double", "0.0005");
                await setNode(page, "/local/buffersize", "int", "2");

                // The Plotter shows the phase alone: its axis and its last point read degrees.
                await showTab(page, "Plotter");
                const figureId = await page.locator("div.qo-figure[id$='plot']").first().getAttribute("id");
                const plotId = `${figureId}p0`;
                await setNode(page, `/local/${figureId}/signalselect`, "string", theta);
                await setNode(page, `/local/${figureId}/presetchanged`, "int", "1");
                const handle = await page.waitForFunction(([id, source, target]) => {
                    const point = new Function(`return (${source})(...arguments);`)(id, "deg");
                    return point && Math.abs(point.value - target) < 1 ? point : null;
                }, [plotId, readLastPoint.toString(), expectedPhase], { timeout: scaled(20000), polling: 100 })
                    .catch(async () => {
                        const point = await page.evaluate(([id, source]) =>
                            new Function(`return (${source})(...arguments);`)(id, "deg"), [plotId, readLastPoint.toString()]);
                        throw new Error(`the Plotter's last point reads ${JSON.stringify(point)}, not ${expectedPhase} deg`);
                    });
                const shown = await handle.jsonValue();
                assert.ok(Math.abs(shown.value - expectedPhase) <= 0.1 + shown.resolution,
                          `the axis reads ${shown.value} deg (${shown.resolution} per pixel)`);
                assert.ok(shown.titles.some((t) => t.includes("deg")), shown.titles.join(" | "));
                await page.screenshot({ path: path.join(artifactDir, "phase-plotter.png") });

                const exported = readFileSync(await (await download(page, plotId, "savedata")).path(), "utf8");
                const lines = exported.trim().split(/\r?\n/);
                assert.ok(lines.some((line) => /^% .*; Phase \(deg\)$/.test(line)), lines.slice(0, 6).join("\n"));
                const value = Number(lines[lines.length - 1].split(";")[1]);
                assert.ok(Math.abs(value - expectedPhase) <= 0.1, `the export's last value is ${value} deg`);

                // A tile of the Numerical tab (dropped from the side bar where the layout has none), its
                // signal chosen by the page's list.
                const numerical = await page.evaluate(() => document.querySelector("ul.num-plotlist")?.id || null);
                if (numerical === null) {
                    const plotter = await page.locator("li.tabselect", { hasText: "Plotter" }).first().getAttribute("id");
                    const from = await page.locator('#sidebar [data-qopath="tab-numerical.html"]').boundingBox();
                    const to = await page.locator(`#${plotter}`).boundingBox();
                    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
                    await page.mouse.down();
                    await page.mouse.move(from.x + from.width / 2 + 5, from.y + from.height / 2 + 5, { steps: 2 });
                    await page.mouse.move(to.x + 3, to.y + to.height / 2, { steps: 5 });
                    await page.mouse.up();
                }
                await showTab(page, "Numerical");
                await page.locator("ul.num-plotlist").first().waitFor({ state: "attached", timeout: scaled(15000) });
                const numId = await page.locator("ul.num-plotlist").first().evaluate((ul) => ul.id.replace(/ul$/, ""));
                await setNode(page, `/local/${numId}/signalselect`, "string", theta);
                await setNode(page, `/local/${numId}/presetchanged`, "int", "1");
                const tile = await page.waitForFunction((target) => {
                    const text = [...document.querySelectorAll("ul.num-plotlist text[id$='itxt']")]
                        .map((t) => t.textContent).find((t) => /deg$/.test(t));
                    const match = text && /^([+-][0-9]+\.[0-9]+)\u2009?\s?deg$/.exec(text);
                    return match && Math.abs(Number(match[1]) - target) < 1 ? text : null;
                }, expectedPhase, { timeout: scaled(20000), polling: 100 }).catch(async () => {
                    const texts = await page.evaluate(() => [...document.querySelectorAll("ul.num-plotlist text[id$='itxt']")]
                        .map((t) => t.textContent));
                    throw new Error(`the tile reads ${JSON.stringify(texts)}, not ${expectedPhase} deg`);
                });
                const text = await tile.jsonValue();
                const tileValue = Number(/^([+-][0-9.]+)/.exec(text)[1]);
                assert.ok(Math.abs(tileValue - expectedPhase) <= 0.1, `the tile reads ${text}`);
                await page.screenshot({ path: path.join(artifactDir, "phase-numerical.png") });
            } finally {
                // The simulator is shared: the next tests find it on the resonance.
                await setNode(page, `/${device}/oscs/0/freq`, "double", String(resonance)).catch(() => {});
            }
        },
    },
    {
        name: "a saved figure of the Plotter on the dark screen theme shows the trace in the white print theme",
        timeoutMs: 90000,
        async run({ environment, page, context, artifactDir }) {
            await openDevicePage(page, environment);
            await setNode(page, `/${device}/demods/0/enable`, "int", "1");
            // The preferences outlive the session: the next tests find the light theme again.
            await setNode(page, "/local/theme", "int", "1");
            await setNode(page, "/local/printtheme", "int", "0");
            try {
                await savedFigureShowsTheTrace(page, context, artifactDir);
            } finally {
                await setNode(page, "/local/theme", "int", "0");
                await page.waitForTimeout(500);
            }
        },
    },
];

// The Plotter at its defaults saved as a figure, and the file drawn by Chromium.
async function savedFigureShowsTheTrace(page, context, artifactDir) {
    await showTab(page, "Plotter");
    const figureId = await page.locator("div.qo-figure[id$='plot']").first().getAttribute("id");
    const plotId = `${figureId}p0`;
    await page.waitForFunction((id) => [...document.querySelectorAll(`[id="${id}"] .wave`)]
        .some((w) => /[0-9]/.test(w.getAttribute("d") || w.getAttribute("points") || "")), plotId,
                               { timeout: scaled(30000) });
    const file = path.join(artifactDir, "saved-figure.svg");
    await (await download(page, plotId, "savefigure")).saveAs(file);
    const svg = readFileSync(file, "utf8");
    // The wave's colour as the file writes it: a band's fill or a line's stroke.
    const colour = (/<polygon class="wave"[^>]* fill="(#[0-9a-f]{6})"/.exec(svg) ||
                    /<path class="wave" style="stroke: ?(#[0-9a-f]{6})/.exec(svg) || [])[1];
    assert.ok(colour, "the saved figure holds a wave");
    // The first colour of the print theme's map, not the screen's.
    assert.equal(colour, "#0072bd");

    const drawn = await context.newPage();
    try {
        await drawn.goto("file://" + file);
        await drawn.screenshot({ path: path.join(artifactDir, "saved-figure.png") });
        const counts = await drawn.evaluate(async ([text, hex]) => {
            const image = new Image();
            image.src = "data:image/svg+xml;base64," + btoa(unescape(encodeURIComponent(text)));
            await image.decode();
            // The page is the SVG document itself: the canvas is an XHTML element in it.
            const canvas = document.createElementNS("http://www.w3.org/1999/xhtml", "canvas");
            canvas.width = image.naturalWidth;
            canvas.height = image.naturalHeight;
            const context2d = canvas.getContext("2d");
            context2d.drawImage(image, 0, 0);
            const pixels = context2d.getImageData(0, 0, canvas.width, canvas.height).data;
            const target = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
            let wave = 0;
            let white = 0;
            for (let i = 0; i < pixels.length; i += 4) {
                // A band is drawn at 80 % opacity over the background: its colour blends towards white.
                const near = target.every((c, k) => Math.abs(pixels[i + k] - (0.8 * c + 0.2 * 255)) < 30 ||
                                                    Math.abs(pixels[i + k] - c) < 30);
                wave += near ? 1 : 0;
                white += pixels[i] > 240 && pixels[i + 1] > 240 && pixels[i + 2] > 240 ? 1 : 0;
            }
            return { wave, white, all: pixels.length / 4 };
        }, [svg, colour]);
        assert.ok(counts.wave > 200, `${counts.wave} pixels of the wave's colour ${colour}`);
        assert.ok(counts.white > counts.all / 2, `${counts.white} of ${counts.all} pixels on the white theme`);
    } finally {
        await drawn.close();
    }
}
