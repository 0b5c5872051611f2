// Axis fragments as the session sends them, drawn by Chromium: every grid line lies in the column of its
// label. The fragments come from the build's kelvor_axis_fragments; label boxes and grid lines are read
// from the rendered page and checked with numpy (axis_columns.py).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { artifactDir, binaryDir } from "../harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const tool = path.join(binaryDir, "bin", "kelvor_axis_fragments");
const checker = path.join(here, "..", "axis_columns.py");

const frames = [
    { name: "linear", args: ["linear", "-2.5", "7.5"] },
    { name: "log", args: ["log", "1e-3", "1e2"] },
    { name: "dB", args: ["db", "1e-6", "1"] },
    { name: "narrow linear", args: ["linear", "1", "1.000000001"] },
];

// The page's own style for the classes the axes write.
const style = `
  text { font-family: sans-serif; font-size: 13px; }
  tspan.explabel { font-size: 9px; }
  path.mgrid, path.sgrid, path.zerogrid, path.sticks, path.mticks { stroke: #666; fill: none; }
  rect.svg-fade { fill: #fff; }
  rect.eventrect { fill: none; }
  rect.dragbox { fill: #008aff; fill-opacity: 0.2; }`;

async function renderFrame(page, answer) {
    await page.setContent(`<!DOCTYPE html><html><head><style>${style}</style></head><body style="margin:0">
        <svg id="plot" xmlns="http://www.w3.org/2000/svg" width="800" height="400"></svg></body></html>`);
    return page.evaluate((text) => {
        const parsed = new DOMParser().parseFromString(text, "application/xml");
        if (parsed.querySelector("parsererror")) {
            throw new Error("the answer is not well-formed XML");
        }
        const plot = document.getElementById("plot");
        for (const fragment of parsed.querySelectorAll("data")) {
            const group = fragment.querySelector("svg > g");
            plot.appendChild(document.importNode(group, true));
        }
        const left = plot.getBoundingClientRect().left;
        // A label stands on its mark with its centre, or at the axis's ends with the end its anchor names.
        const labels = Array.from(document.querySelectorAll("#p0ha0labelx > text"), (label) => {
            const box = label.getBoundingClientRect();
            const anchor = label.getAttribute("text-anchor");
            const mark = anchor === "start" ? box.left : anchor === "end" ? box.right : box.left + box.width / 2;
            return { text: label.textContent, centre: mark - left, width: box.width };
        });
        const grid = Array.from(document.querySelectorAll("#p0ha0gridx path.mgrid"), (p) => p.getAttribute("d"));
        return { labels, grid };
    }, answer);
}

export const tests = frames.map((frame) => ({
    name: `axis frame ${frame.name}: grid lines in their label columns`,
    async run({ page }) {
        const answer = execFileSync(tool, frame.args, { encoding: "utf8" });
        const measured = await renderFrame(page, answer);
        await page.screenshot({ path: path.join(artifactDir, `axis-${frame.name.replace(/ /g, "-")}.png`) });
        assert.ok(measured.labels.length >= 3, `only ${measured.labels.length} labels`);
        const report = execFileSync("/usr/bin/python3", [checker, frame.args[0]],
                                    { input: JSON.stringify(measured), encoding: "utf8" });
        const result = JSON.parse(report);
        assert.deepEqual(result.failures, [], report);
        assert.ok(result.checked >= 3, report);
    },
}));
