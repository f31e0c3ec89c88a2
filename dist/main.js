// The agent window's page script: asks the native side once for the
// organisation this agent is configured for and shows the answer.
const organizationLine = document.getElementById("org-id");

window.__SHELL__.core
  .invoke("get_organization_id")
  .then((organizationId) => {
    // Text content, never markup: whatever the id holds is shown literally.
    organizationLine.textContent = `Organization: ${organizationId}`;
  })
  .catch((err) => {
    organizationLine.textContent = `Organization not configured (${err})`;
  });
