// Both themes read well: on every tab of each family's factory layout, in the light and the dark theme,
// every text in view keeps 4.5:1 contrast against what lies behind it and every control's border 3:1, and
// the plots, which the server draws, take the theme's icons and the wave colours of its colour map.
// The dark theme is reached both ways: by the system's scheme while the user chose none, and by the
// user's choice on the Config tab against a light system.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";

import { ServerPair, scaled, showTab, sourceDir } from "../harness.mjs";
import { choose } from "./devicestate.test.mjs";
import { startSession } from "./figures.test.mjs";

const families = [
    { name: "KX2", instrumentType: "KX2LI", serial: "dev1101" },
    { name: "JXR", instrumentType: "JXRAWG", serial: "dev2101" },
    { name: "RQ", instrumentType: "RQIA", serial: "dev3101" },
];

// Runs in the page: the texts and control borders in view that fall below their contrast, as texts.
function contrastFaults() {
    const parse = (text) => {
        const m = text.match(/rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/);
        return m ? { r: +m[1], g: +m[2], b: +m[3], a: m[4] === undefined ? 1 : +m[4] } : null;
    };
    const luminance = ({ r, g, b }) => {
        const f = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
        return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const ratio = (a, b) => {
        const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
        return (hi + 0.05) / (lo + 0.05);
    };
    const over = (top, below) => ({ r: top.r * top.a + below.r * (1 - top.a), g: top.g * top.a + below.g * (1 - top.a),
                                    b: top.b * top.a + below.b * (1 - top.a), a: 1 });
    // What lies behind an element: the first painted background up its ancestors (an SVG plot's own).
    const behind = (element) => {
        const layers = [];
        for (let e = element; e; e = e.parentElement) {
            const colour = parse(getComputedStyle(e).backgroundColor);
            if (colour && colour.a > 0) {
                layers.push(colour);
                if (colour.a >= 1) {
                    break;
                }
            }
        }
        return layers.reduceRight((below, top) => over(top, below), { r: 255, g: 255, b: 255, a: 1 });
    };
    // Inactive controls (disabled, greyed out) are not held to a contrast.
    const inactive = (element) => {
        for (let e = element; e; e = e.parentElement) {
            if (e.disabled || e.hasAttribute?.("readonly") && e.localName === "button" || +getComputedStyle(e).opacity < 1) {
                return true;
            }
        }
        return false;
    };
    const shown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden" &&
        element.closest("[hidden]") === null;
    const name = (element) => `${element.localName}${element.id ? "#" + element.id : ""} "${(element.textContent || element.value || "").trim().slice(0, 30)}"`;
    const scope = [...document.querySelectorAll(".tab-content.show, #footer, #sidebar, .qo-header")];
    const faults = [];
    for (const part of scope) {
        for (const element of [part, ...part.querySelectorAll("*")]) {
            if (!shown(element) || inactive(element)) {
                continue;
            }
            const ownText = [...element.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()) ||
                (["input", "select"].includes(element.localName) && element.type !== "checkbox" && (element.value || "").trim());
            const svgText = element instanceof SVGElement;
            if (ownText) {
                const style = getComputedStyle(element);
                const colour = parse(svgText ? style.fill : style.color);
                if (colour) {
                    const background = behind(svgText ? element.closest("svg") : element);
                    const r = ratio(over(colour, background), background);
                    if (r < 4.5) {
                        faults.push(`text ${name(element)} ${r.toFixed(2)}:1`);
                    }
                }
            }
            if (["input", "select", "button", "textarea"].includes(element.localName) && element.type !== "checkbox" &&
                element.type !== "file") {
                const style = getComputedStyle(element);
                const border = parse(style.borderTopColor);
                if (border && parseFloat(style.borderTopWidth) > 0) {
                    const background = behind(element.parentElement);
                    const r = ratio(over(border, background), background);
                    if (r < 3) {
                        faults.push(`border of ${name(element)} ${r.toFixed(2)}:1`);
                    }
                }
            }
        }
    }
    return [...new Set(faults)];
}

// Each theme's wave colours as "#rrggbb", read from the configuration as the server reads them.
function themeColours() {
    const config = readFileSync(path.join(sourceDir, "resources", "doRuzoConfig.xml"), "utf8");
    const hex = (fraction) => Math.min(255, Math.max(0, Math.floor(Number(fraction) * 255 + 0.5))).toString(16).padStart(2, "0");
    const themes = {};
    for (const [, index, body] of config.matchAll(/<theme index="(\d+)">([\s\S]*?)<\/theme>/g)) {
        themes[index] = [...body.matchAll(/<red>([\d.]+)<\/red><green>([\d.]+)<\/green><blue>([\d.]+)<\/blue>/g)]
            .map(([, r, g, b]) => `#${hex(r)}${hex(g)}${hex(b)}`);
    }
    return themes;
}

// Runs in the page: the icons and wave colours of the plots in view that do not belong to the theme.
function plotThemeFaults([iconWord, colours]) {
    const shown = (element) => element.getClientRects().length > 0 && element.closest("[hidden]") === null;
    const faults = [];
    for (const svg of [...document.querySelectorAll(".tab-content.show svg.qo-plot")].filter(shown)) {
        for (const icon of svg.querySelectorAll("image.navbtn-image")) {
            const address = icon.getAttribute("xlink:href") || icon.getAttribute("href") || "";
            if (!address.includes(`btn_plt_${iconWord}_`)) {
                faults.push(`icon ${address} of ${svg.id}`);
            }
        }
        for (const wave of svg.querySelectorAll(".wave")) {
            const colour = (wave.getAttribute("fill") !== "none" && wave.getAttribute("fill")) ||
                (wave.getAttribute("style") || "").match(/stroke:\s*(#[0-9a-f]{6})/)?.[1];
            if (colour && colour !== "#808080" && !colours.includes(colour)) {
                faults.push(`wave colour ${colour} of ${svg.id}`);
            }
        }
    }
    return [...new Set(faults)];
}

async function checkTabs(page, family, theme, artifactDir, faults) {
    const dark = theme.endsWith("dark");
    const plotTheme = [dark ? "dark" : "light", themeColours()[dark ? "1" : "0"]];
    const labels = (await page.locator("li.tabselect label").allTextContents()).map((text) => text.trim());
    for (const label of labels) {
        await showTab(page, label);
        await page.waitForTimeout(300);
        const found = [...await page.evaluate(contrastFaults), ...await page.evaluate(plotThemeFaults, plotTheme)];
        faults.push(...found.map((fault) => `${family.name} ${theme} ${label}: ${fault}`));
        await page.screenshot({ path: path.join(artifactDir, `themes-${family.name}-${theme}-${label.replace(/\W+/g, "_")}.png`) });
    }
}

export const tests = families.map((family) => ({
    name: `every text of the ${family.name} factory layout keeps its contrast in the light and the dark theme`,
    timeoutMs: 400000,
    async run({ environment, artifactDir }) {
        const servers = await new ServerPair().start({ simulatorArgs: ["--device", `${family.instrumentType}@${family.serial}`] });
        const faults = [];
        try {
            for (const scheme of ["light", "dark"]) {
                // No theme chosen yet: the page follows the system's scheme.
                const page = await environment.newPage({ viewport: { width: 1280, height: 900 }, colorScheme: scheme });
                try {
                    await startSession(page, servers.url("/"), family.serial);
                    await checkTabs(page, family, `system-${scheme}`, artifactDir, faults);
                    if (scheme === "light") {
                        // Chosen on the Config tab, the dark theme overrides a light system.
                        await showTab(page, "Config");
                        await choose(page, '.qo-config select[data-qopath="/local/theme"]', "1");
                        await page.waitForFunction(() => getComputedStyle(document.body).colorScheme === "dark",
                                                   undefined, { timeout: scaled(20000) });
                        await checkTabs(page, family, "chosen-dark", artifactDir, faults);
                        // Back to the system's, so that the next session starts without a choice.
                        await showTab(page, "Config");
                        await choose(page, '.qo-config select[data-qopath="/local/theme"]', "-1");
                        await page.waitForFunction(() => getComputedStyle(document.body).colorScheme !== "dark");
                    }
                } finally {
                    await page.close();
                }
            }
            assert.deepEqual(faults, [], `${faults.length} faults:\n${faults.join("\n")}`);
        } finally {
            await servers.stop();
        }
    },
}));
