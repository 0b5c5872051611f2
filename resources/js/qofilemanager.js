// The file manager's page side: its tree (the page's tree widget, qotree.js), the folder view, the preview
// and the tool bar. Every user action becomes one command of the next batch; the server answers with
// fragments: "jstree" for the tree, "replace" for the folder view, "string" for the preview's JSON.
(function () {
    "use strict";

    function send(managerId, action, data) {
        if (!window.qoSend) {
            return;
        }
        var encoded = data.map(function (item) { return encodeURIComponent(item); }).join(",");
        window.qoSend("link?action=" + encodeURIComponent(action) + "&id=" + encodeURIComponent(managerId) +
                      "&data=" + encoded + ";");
    }

    function managerOf(element) {
        var holder = element.closest ? element.closest("[data-qofilemanager]") : null;
        return holder ? holder.getAttribute("data-qofilemanager") : null;
    }

    function tree(managerId) {
        var container = document.getElementById(managerId + "jstree");
        if (container && !container.qoFileTree) {
            container.qoFileTree = {
                select: function (ids) { send(managerId, "select_nodes", ids); },
                load: function (ids) { send(managerId, "load_node", ids); },
                opened: function (ids) { send(managerId, "opened_nodes", ids); }
            };
        }
        return container;
    }

    function showPreview(target, json) {
        var preview = JSON.parse(json);
        target.textContent = preview.program;
        target.setAttribute("data-mimetype", preview.mimetype);
    }

    // Called by the page's fragment handling for the types and targets that are the file manager's.
    function apply(type, target, text) {
        if (type === "jstree" && target.getAttribute("data-qoclass") === "filetree") {
            tree(target.getAttribute("data-qofilemanager"));
            window.qoTree.buildFiles(target, text);
            return true;
        }
        if (type === "string" && target.getAttribute("data-qoclass") === "filepreview") {
            showPreview(target, text);
            return true;
        }
        return false;
    }

    function selectedIds(managerId) {
        var container = tree(managerId);
        return container ? Array.prototype.map.call(container.querySelectorAll("li[aria-selected=true]"),
                                                    function (item) { return item.getAttribute("data-key"); })
                         : [];
    }

    document.addEventListener("click", function (event) {
        var target = event.target.closest ? event.target.closest("[data-rfm], [data-action]") : null;
        var managerId = target ? managerOf(target) : null;
        if (!managerId) {
            return;
        }
        var action = target.getAttribute("data-rfm") || target.getAttribute("data-action");
        if (action === "folderview_sort") {
            var cells = Array.prototype.slice.call(target.parentNode.children);
            send(managerId, action, [String(cells.indexOf(target))]);
        } else if (action === "select_listrow") {
            var rows = event.ctrlKey || event.metaKey
                ? Array.prototype.filter.call(target.parentNode.children, function (row) {
                    return row.getAttribute("aria-selected") === "true" && row !== target;
                }) : [];
            rows.push(target);
            // A plain click leaves only its own row chosen, as the server takes it.
            Array.prototype.forEach.call(target.parentNode.children, function (row) {
                row.setAttribute("aria-selected", rows.indexOf(row) >= 0 ? "true" : "false");
            });
            send(managerId, action, rows.map(function (row) { return row.getAttribute("data-linked"); }));
        } else if (action === "rename_nodes") {
            var name = window.prompt("New name");
            if (name !== null) {
                send(managerId, action, [name]);
            }
        } else if (action === "delete_nodes") {
            // Nothing goes before the user says so.
            if (window.confirm("Delete the selected files and folders?")) {
                send(managerId, action, []);
            }
        } else if (action === "paste_nodes") {
            send(managerId, action, [""]);
        } else if (action === "download") {
            window.qo.download(managerId, "download").catch(function () {});
        } else {
            send(managerId, action, []);
        }
    });

    // A double click on a folder's row opens that folder in the view.
    document.addEventListener("dblclick", function (event) {
        var row = event.target.closest ? event.target.closest("tr[data-action=select_listrow]") : null;
        var managerId = row ? managerOf(row) : null;
        if (managerId && row.querySelector(".jstree-folder")) {
            send(managerId, "select_nodes", [row.getAttribute("data-linked")]);
        }
    });

    window.qoFileManager = { apply: apply, selectedIds: selectedIds };
}());
