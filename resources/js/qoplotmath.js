// Browser side of the plot math panel: a click on a row marks it selected (again to unmark it), "Remove"
// asks the server to remove the marked rows, and "Netlink" shows the address the server writes for
// outside programs until its "OK". The server keeps the rows and sends the table body as it changes.
(function () {
    "use strict";

    function panelOf(element) {
        return element && element.closest ? element.closest(".qo-plotmath") : null;
    }

    document.addEventListener("click", function (event) {
        var target = event.target;
        var panel = panelOf(target);
        if (!panel) {
            return;
        }
        var row = target.closest("tr.selectable");
        if (row && !target.closest("select")) {
            row.classList.toggle("sel");
            return;
        }
        if (target.closest(".qo-plotmath-remove")) {
            var ids = Array.prototype.map.call(panel.querySelectorAll("tr.selectable.sel"),
                                               function (marked) { return marked.id; });
            if (ids.length > 0) {
                // One data entry per id: the server cuts the list at raw commas only.
                window.qo.send("?action=command&id=" + window.qo.encode(panel.id) + "&format=clearselected&data=" +
                               ids.map(window.qo.encode).join(","));
            }
            return;
        }
        var dialog = panel.querySelector(".qo-plotmath-netlink");
        if (dialog && target.closest(".qo-plotmath-netlink-open")) {
            dialog.hidden = false;
        } else if (dialog && target.closest(".qo-plotmath-netlink-close")) {
            dialog.hidden = true;
        }
    });
})();
