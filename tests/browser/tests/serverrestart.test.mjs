// A data server that is killed and started again under an open page: the page shows the loss and the
// return, and the Plotter's trace moves again.
import { ServerPair } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";
import { setNode, waitForTrace, watchPlot } from "./plotter.test.mjs";

// After the restart the instrument's clock has either gone on (2^41 ticks lie hours past the simulator's
// usual start of 2^40) or started again from the simulator's start, earlier than the last sample drawn.
const restarts = [
    { clock: "runs on", args: ["--clock-start", String(2 ** 41)] },
    { clock: "starts again", args: [] },
];

const dataServerState = (page) => page.evaluate(() => document.getElementById("qoDataServer").dataset.value);

export const tests = restarts.map(({ clock, args }) => (
    {
        name: `after the data server restarted the Plotter's trace moves again (clock ${clock})`,
        timeoutMs: 120000,
        async run({ page }) {
            const servers = await new ServerPair().start();
            try {
                await openDevicePage(page, servers);
                await setNode(page, `/${device}/demods/0/enable`, "int", "1");
                await setNode(page, `/${device}/demods/0/rate`, "double", "200");
                await setNode(page, "/local/buffersize", "int", "2");
                await page.locator("li.tabselect label", { hasText: "Plotter" }).click();
                const figureId = await page.locator("div.qo-figure[id$='plot']").first().getAttribute("id");
                await page.evaluate(watchPlot, figureId);
                await waitForTrace(page, (s) => s.count >= 20, 20000);

                await servers.restartSimulator(args);
                // The session notices the loss at its next read, and the page at its next poll: until then it
                // still shows the data server reached, and drawings of data that came before the loss.
                await page.waitForFunction(() => document.getElementById("qoDataServer").dataset.value !== "reached",
                                           null, { timeout: 30000 });
                await page.waitForFunction(() => document.getElementById("qoDataServer").dataset.value === "reached" &&
                                           window.qoPlotTrace.length > 0, null, { timeout: 30000 });
                // Its last drawing then, and any later one with points the trace did not have.
                const frozen = await page.evaluate(() => {
                    window.qoPlotTrace = window.qoPlotTrace.slice(-1);
                    return window.qoPlotTrace[0].d;
                });
                // Moving again after the reconnection. How soon depends on the machine's load (on two busy cores
                // it took more than 3 s), so the wait is for the movement, within the test's own limit.
                await waitForTrace(page, new Function("s", `return s.d !== ${JSON.stringify(frozen)};`), 60000);
                if ((await dataServerState(page)) !== "reached") {
                    throw new Error("the page lost its data server again");
                }
            } finally {
                await servers.stop();
            }
        },
    }));
