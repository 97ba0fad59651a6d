// Functions given to waitForFunction run in the page.
/* global document */
import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// Creating a weekly event with a participant from the form, finding it in today's list under the calendar,
// and opening its page; then the calendar collapses to the shown week and a later day is picked.
const standin = await startStandin();
const browser = await launchBrowser();
try {
  const user = await standin.createUser("iris", "iris@example.com");
  await standin.createUser("jon", "jon@example.com");
  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_system_backend_ip: "",
    stored_account_access_token: user.access,
    stored_account_refresh_token: user.refresh,
    stored_account_username: "iris",
    stored_account_profile: { username: "iris", first_name: "Iris" },
    stored_settings_useCustomTimezone: true,
    stored_account_timezone: "UTC +00:00",
    stored_contacts_velmora: [{ username: "jon", name: "Jon", phones: [], emails: [] }],
  });
  const web = await startWeb({ dataDir, standinPort: standin.port });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    const foreignPictures = [];
    page.on("request", (request) => {
      if (request.resourceType() === "image" && !request.url().startsWith(web.url)) foreignPictures.push(request.url());
    });
    await page.goto(web.url + "events/event/create/personal");
    await page.locator(".create-event input[name='event_name']").waitFor({ timeout: 20000 });
    check(await page.locator("button.directory-create").isDisabled(), "create is enabled without a name");
    check(!(await page.locator("input[name='joinable']").count()), "a personal event offers Joinable");

    await page.locator("input[name='event_name']").fill("Team lunch");
    await page.locator("textarea[name='event_description']").fill("Fridays at noon");
    await page.locator("select[name='preset']").selectOption("weekly");
    await page.locator("input[name='number_of_repeats']").waitFor({ timeout: 10000 });
    await page.locator("button.directory-add").click();
    await page.locator(".directory-contacts li[data-username='jon'] button").click();
    await page.locator(".directory-chip[data-username='jon']").waitFor({ timeout: 10000 });
    await page.keyboard.press("Escape");
    await page.locator(".directory-picker").waitFor({ state: "detached", timeout: 10000 });

    await page.locator("button.directory-create:not([disabled])").click();
    await page.waitForURL((url) => url.pathname === "/events", { timeout: 20000 });
    const row = page.locator(".event-list[data-list='day'] .event-row", { hasText: "Team lunch" });
    await row.waitFor({ timeout: 20000 });
    check((await row.locator(".event-recurrence").textContent()) === "Weekly", "the row does not say Weekly");
    check(await page.locator(".calendar-day.selected.has-events.today").count() === 1, "today is not marked");

    // The calendar folds to the shown week and back.
    check((await page.locator(".calendar-row[data-week]").count()) >= 5, "the month is not shown");
    await page.locator("button.events-weeks-toggle").click();
    await page.waitForFunction(() => document.querySelectorAll(".calendar-row[data-week]").length === 1);
    check((await page.locator(".calendar-row.current").count()) === 1, "the shown week is not the current one");
    await page.locator("button.events-weeks-toggle").click();
    await page.waitForFunction(() => document.querySelectorAll(".calendar-row[data-week]").length >= 5);

    await row.locator(".event-name").click();
    await page.waitForURL((url) => /^\/events\/event\/\d+$/.test(url.pathname), { timeout: 20000 });
    await page.locator(".event-card", { hasText: "Fridays at noon" }).waitFor({ timeout: 20000 });
    check((await page.locator(".event-card").textContent()).includes("Weekly"), "the page does not say Weekly");
    check(await page.locator("button.event-leave").count() === 1, "a participant is not offered Leave");
    check(await page.locator("button.event-join").count() === 0, "a participant is offered Join");
    // The event's picture (the default one) comes from the client's cache, and it is drawn.
    const src = await page.locator("img.event-picture").getAttribute("src");
    check(src && src.startsWith("/media/"), `the event picture's address is ${src}`);
    await page.waitForFunction(
      "(() => { const img = document.querySelector('img.event-picture'); return !!img && img.complete && img.naturalWidth > 0; })()",
      null,
      { timeout: 20000 },
    );
    check(foreignPictures.length === 0, `the page fetched pictures itself: ${foreignPictures.join(", ")}`);
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await page.close();
  } finally {
    web.stop();
  }
} finally {
  await browser.close();
  standin.stop();
}
console.log("events e2e passed");
