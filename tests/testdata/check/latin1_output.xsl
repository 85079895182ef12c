<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="ISO-8859-1"/>
<xsl:template match="/"><out><xsl:value-of select="//*[local-name()='SSN'][1]"/></out></xsl:template>
</xsl:stylesheet>
