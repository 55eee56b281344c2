// The main window's page starts here; its views arrive with their own modules.
document.getElementById('app').textContent = 'Tallowbrook';
